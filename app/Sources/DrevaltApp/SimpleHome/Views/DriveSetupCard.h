#pragma once

#include <QWidget>

class HomeHost;

// The Home tab's card that leads to setting up the fast drive, shown while no marked drive is
// known: "Set Up…" chooses a drive, "Reinstall…" runs the setup wizard again.
class DriveSetupCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveSetupCard)

public:
    explicit DriveSetupCard(HomeHost &host, QWidget *parent = nullptr);
};
