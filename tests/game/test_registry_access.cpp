#include "support/memory_registry.h"
#include "game/registry_access.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(RegistryAccess, WriteWithoutOpenKeyFails)
{
    MemoryRegistry memory;
    TRegistry registry(memory);
    EXPECT_THROW(registry.WriteString("Server List", "x"), ERegistryException);
}
