#pragma once

#include <exception>

namespace ruzoda::p2p
{

// The completion handler of every co_spawn in the stack: an escaped exception is logged, never lost.
void logTaskFailure(std::exception_ptr error);

} // namespace ruzoda::p2p
