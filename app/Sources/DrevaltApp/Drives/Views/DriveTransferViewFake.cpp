#include "Drives/Views/DriveTransferViewFake.h"

using namespace Qt::StringLiterals;

DriveTransferViewFake::DriveTransferViewFake(Mode mode, QWidget *parent)
    : NeighbourViewFake(u"DriveTransferView"_s,
        u"DriveTransferView(mode: "_s + (mode == Mode::Backup ? u"backup"_s : u"transfer"_s) + u")"_s,
        parent)
    , m_mode(mode)
{
}

DriveTransferViewFake::Mode DriveTransferViewFake::mode() const
{
    return m_mode;
}
