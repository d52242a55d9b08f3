#pragma once

// A test program that dies of a fatal signal prints its stack to stderr first: a crash seen
// once in a long run on a busy machine then says where it came from. It still dies of the
// same signal, so ctest reports it as before.
namespace FatalSignalTrace
{

void install();

} // namespace FatalSignalTrace
