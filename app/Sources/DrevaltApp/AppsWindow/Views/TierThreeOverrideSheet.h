#pragma once

#include <functional>

#include <QDialog>

#include "AppCatalogue/AppClassifier.h"
#include "AppCatalogue/AppEntry.h"

class QLabel;
class QPushButton;

// The window-modal sheet for moving a tier-three app against the classifier's advice: the
// reason, what its updater does after a move, the permissions macOS may ask for again and the
// hard-coded paths found, each only when it applies; Cancel (Escape) or Move anyway (Return).
// It changes no state itself.
class TierThreeOverrideSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TierThreeOverrideSheet)

public:
    static constexpr int kWidth = 540;
    // Hard-coded path references listed, at most.
    static constexpr int kPathsShown = 3;

    TierThreeOverrideSheet(AppEntry app,
        AppClassificationResult classification,
        std::function<void()> onCancel,
        std::function<void()> onMoveAnyway,
        QWidget *parent);

    // The risk paragraphs shown, by their symbol: "info.circle", "arrow.triangle.2.circlepath",
    // "hand.raised", "link".
    QStringList paragraphSymbols() const { return m_symbols; }
    QLabel *paragraph(const QString &symbol) const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *moveAnywayButton() const { return m_move; }

    void reject() override;

private:
    QLabel *addParagraph(class QVBoxLayout *list, const QString &symbol, const QColor &tint, QWidget *body);

    std::function<void()> m_onCancel;
    QStringList m_symbols;
    QList<QLabel *> m_paragraphs;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_move = nullptr;
};
