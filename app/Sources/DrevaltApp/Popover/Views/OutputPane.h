#pragma once

#include <QPointer>
#include <QWidget>

class PopoverButton;
class QLabel;
class QScrollArea;
class StatusModel;

// What the last service command printed, with copy and clear; the content shows it only while
// there is output.
class OutputPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputPane)

public:
    static constexpr int kCopiedMs = 1500;
    static constexpr int kMostTextHeight = 80;

    explicit OutputPane(StatusModel *model, QWidget *parent = nullptr);

    void render();
    bool outputCopied() const;
    PopoverButton *copyButton() const;
    PopoverButton *clearButton() const;
    QLabel *text() const;

private:
    void setOutputCopied(bool copied);

    QPointer<StatusModel> m_model;
    bool m_outputCopied = false;
    PopoverButton *m_copy = nullptr;
    PopoverButton *m_clear = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_text = nullptr;
};
