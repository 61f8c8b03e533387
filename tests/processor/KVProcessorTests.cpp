#include "processor/KVProcessor.h"
#include "support/AllocationGuard.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

TEST (KVProcessor, ReportsItsIdentity)
{
    KVProcessor p;
    EXPECT_EQ (p.getName(), "Kalvorine");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
}
