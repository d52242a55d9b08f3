/*
 * Shows one placeholder labelled with a text form of the constructor call, such as
 * "AppsWindowView(statusModel: nil, 1)" for a null model with embedded true, held at the top by a
 * stretch; isEmbedded() returns the flag it was given.
 */
#include "AppsWindow/Views/AppsWindowViewFake.h"

#include <QVBoxLayout>

#include "Platform/Views/NeighbourViewFake.h"

using namespace Qt::StringLiterals;

namespace
{

QString classNameOf(const QObject *object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : u"nil"_s;
}

} // namespace

AppsWindowViewFake::AppsWindowViewFake(QObject *statusModel, bool embedded, QWidget *parent)
    : AppsWindowView(parent)
    , m_embedded(embedded)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new NeighbourViewFake(u"AppsWindowView"_s,
        u"AppsWindowView(statusModel: "_s + classNameOf(statusModel) + u", %1)"_s.arg(int(embedded)),
        this));
    layout->addStretch();
}

bool AppsWindowViewFake::isEmbedded() const
{
    return m_embedded;
}
