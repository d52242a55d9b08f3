#pragma once

#include <QByteArray>

// The service script's full text as this application was built with it, carried in the
// executable for when the bundle's copy is missing or broken.
namespace EmbeddedServiceScript
{

QByteArray bytes();

} // namespace EmbeddedServiceScript
