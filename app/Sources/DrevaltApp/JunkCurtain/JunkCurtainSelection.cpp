/*
 * Holds one optional id for the whole process and signals observers when it changes.
 */
#include "JunkCurtain/JunkCurtainSelection.h"

JunkCurtainSelection &JunkCurtainSelection::shared()
{
    static JunkCurtainSelection *instance = new JunkCurtainSelection;
    return *instance;
}

JunkCurtainSelection::JunkCurtainSelection(QObject *parent)
    : QObject(parent)
{
}

std::optional<QUuid> JunkCurtainSelection::focusID() const
{
    return m_focusID;
}

void JunkCurtainSelection::setFocusID(const std::optional<QUuid> &id)
{
    // Two empty values also compare equal, so clearing twice signals once.
    if (id == m_focusID)
        return;
    m_focusID = id;
    Q_EMIT focusIDChanged();
}
