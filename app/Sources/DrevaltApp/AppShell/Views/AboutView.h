#pragma once

#include <QWidget>

class QLabel;

// The About window's content: icon, name, version line and description; the maker,
// company, product, support and system-requirement rows; the maker's wordmark and a footer.
class AboutView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutView)

public:
    explicit AboutView(QWidget *parent = nullptr);

    // "Version <version> (build <build>)", "—" standing in for a missing text.
    static QString versionLine();

private:
    QLabel *makeSecondaryLabel(const QString &text, qreal pointSizeFactor);
    QWidget *makeWordmark();
};
