#pragma once

#include <functional>
#include <map>

#include <QWidget>

#include "Setup/LegalDocument.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class LegalAcceptance;
class MarkdownView;

// The legal gate's content: the three documents in tabs (a dot on those changed since the last
// acceptance), two confirmations, "Decline & Quit" and "Continue". Continue records the
// acceptance in the shared LegalAcceptance and then calls `accept`; declining records nothing
// and calls `decline`. Nothing of the view's state is kept: a new view starts on the first
// tab with both boxes clear. Return presses Continue while it is enabled.
class LegalAcceptanceView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LegalAcceptanceView)

public:
    LegalAcceptanceView(std::function<void()> accept, std::function<void()> decline, QWidget *parent = nullptr);

    LegalDocument selected() const;
    void select(LegalDocument document);

private:
    struct Tab {
        QPushButton *button = nullptr;
        QLabel *title = nullptr;
        QWidget *dot = nullptr;
    };

    QWidget *makeHeader();
    QWidget *makeTabStrip();
    QWidget *makeDocumentPane();
    QWidget *makeFooter();
    QWidget *makeCheckRow(QCheckBox *box, const QString &text);

    // Re-reads the store: the update line, the dots, the pane and Continue.
    void refresh();
    void refreshTabs();
    void refreshPane();
    void refreshContinue();
    bool allDocumentsAvailable() const;

    void openInBrowser();
    void saveCopy();
    void pressContinue();

    LegalAcceptance &m_acceptance;
    std::function<void()> m_accept;
    std::function<void()> m_decline;
    LegalDocument m_selected = LegalDocument::TermsOfService;

    QWidget *m_updateLine = nullptr;
    QLabel *m_updateText = nullptr;
    std::map<LegalDocument, Tab> m_tabs;
    QStackedWidget *m_pane = nullptr;
    MarkdownView *m_markdown = nullptr;
    QLabel *m_missingTitle = nullptr;
    QCheckBox *m_agreedToDocuments = nullptr;
    QCheckBox *m_acknowledgedNotBackup = nullptr;
    QPushButton *m_continue = nullptr;
};
