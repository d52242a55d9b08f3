#pragma once

#include <functional>

#include <QDialog>

// The one-time welcome of the simple window, shown as a sheet: the application's icon, a
// greeting, three feature lines, a hint at the advanced view and "Get Started", the default
// button. "Get Started" runs `onGetStarted`, then closes the sheet.
class SimpleWelcomeView final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimpleWelcomeView)

public:
    static constexpr int kWidth = 420;

    explicit SimpleWelcomeView(std::function<void()> onGetStarted, QWidget *parent = nullptr);

private:
    void getStarted();

    std::function<void()> m_onGetStarted;
};
