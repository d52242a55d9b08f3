// ravelind: the bridge daemon. The application starts it with no arguments, pipes for standard input and
// output, and standard error discarded; it speaks JSON lines on the pipes.
#include "ruzoda-core/Daemon.h"
#include "ruzoda-core/NodeControl.h"

int main()
{
    return ruzoda::runDaemon(ruzoda::newNode);
}
