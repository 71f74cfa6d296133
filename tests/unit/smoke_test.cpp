/*
 * Fails when DWORD or BOOL is not exactly four bytes wide.
 */
#include <gtest/gtest.h>

#include "model/types.h"

TEST(Tipos, AnchosFijos) {
  EXPECT_EQ(sizeof(DWORD), 4u);
  EXPECT_EQ(sizeof(BOOL), 4u);
}
