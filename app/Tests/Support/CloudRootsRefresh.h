#pragma once

// Refreshes the shared cloud-root list from the test home's ~/.velmora/velmora.sh and waits
// for it to publish; false when it did not end in time.
bool refreshSharedCloudRoots(int timeoutMs = 30000);
