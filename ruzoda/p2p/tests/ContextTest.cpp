// Cancellation through the context tree, with many short-lived children under one long-lived parent.
#include <gtest/gtest.h>

#include "p2p/Core/Context.h"

using ruzoda::p2p::Context;

TEST(Context, CancelReachesLiveChildrenAfterManyHaveGone)
{
    const Context parent = Context::background().withCancel();
    for (int i = 0; i < 10000; ++i) {
        const Context gone = parent.withCancel();
        EXPECT_FALSE(gone.cancelled());
    }
    const Context kept = parent.withCancel();
    const Context grandchild = kept.withTimeout(std::chrono::hours(1)).withCancel();
    EXPECT_FALSE(kept.cancelled());
    parent.cancel();
    EXPECT_TRUE(kept.cancelled());
    EXPECT_TRUE(grandchild.cancelled());
    // A child made after the cancel starts cancelled.
    EXPECT_TRUE(parent.withCancel().cancelled());
}

TEST(Context, CancellingAChildLeavesItsParentAndSiblings)
{
    const Context parent = Context::background().withCancel();
    const Context a = parent.withCancel();
    const Context b = parent.withCancel();
    a.cancel();
    EXPECT_TRUE(a.cancelled());
    EXPECT_FALSE(b.cancelled());
    EXPECT_FALSE(parent.cancelled());
}
