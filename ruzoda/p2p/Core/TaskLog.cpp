/*
 * Unpacks the exception pointer a finished task hands over and prints one line to stderr, ending
 * quietly when it is null.
 */
#include "p2p/Core/TaskLog.h"

#include <cstdio>
#include <stdexcept>

namespace ruzoda::p2p
{

void logTaskFailure(std::exception_ptr error)
{
    if (!error)
        return;
    try {
        // An exception_ptr cannot be read directly, so it is thrown again here and caught below by
        // type.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "p2p: task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "p2p: task failed\n");
    }
}

} // namespace ruzoda::p2p
