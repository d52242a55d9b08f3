#pragma once

#include <QStringView>

namespace QuestionIntent
{
// Whether a question asks about this Mac's own facts (its names, model, system, chip,
// memory, the date and time, its zone or region): such questions never go to the language
// model. `lowered` is already lower-cased by the caller; nothing is folded here, so a
// typographic apostrophe does not match the plain one. Pure; any thread.
bool intent(QStringView lowered);
} // namespace QuestionIntent
