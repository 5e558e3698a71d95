/*
 * Checks that the stack holds equal elements once, moves one that is pushed again to the top, and
 * answers nullopt when empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/ZPUniquingMutableStack.h"

using pellam::ZPUniquingMutableStack;

namespace {

TEST(UniquingStack, PushingAnElementAgainMovesItToTheTop) {
    auto stack = ZPUniquingMutableStack<std::string>::uniquingMutableStack();
    stack.push("A");
    stack.push("B");
    stack.push(std::string("A"));  // an equal, separate string
    EXPECT_EQ(stack.count(), 2u);
    EXPECT_EQ(stack.peek(), "A");
    EXPECT_EQ(stack.pop(), "A");
    EXPECT_EQ(stack.pop(), "B");
    EXPECT_EQ(stack.pop(), std::nullopt);
    EXPECT_EQ(stack.peek(), std::nullopt);

    // Leaves two elements, y below x, so the clearing has something to remove.
    for (const char* s : {"x", "y", "x"}) stack.push(s);
    stack.removeAllObjects();
    EXPECT_EQ(stack.count(), 0u);
    EXPECT_EQ(stack.pop(), std::nullopt);
}

}  // namespace
