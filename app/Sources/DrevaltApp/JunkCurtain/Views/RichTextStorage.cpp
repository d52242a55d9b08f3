/*
 * Answers requests for resources that were not added with an empty value.
 */
#include "JunkCurtain/Views/RichTextStorage.h"

#include <QVariant>

RichTextStorage::RichTextStorage(QObject *parent)
    : QTextDocument(parent)
{
}

RichTextStorage::~RichTextStorage() = default;

QVariant RichTextStorage::loadResource(int type, const QUrl &name)
{
    return {};
}
