/*
 * Checks that IPCErrorCode tests false for ipcSuccess and true for an error code, that ipcSuccess
 * has code 0 and no text, and that equality compares codes and ignores text.
 */
#include "ipc/IPCErrorCode.h"

#include <gtest/gtest.h>

using Korvane::IPC::IPCErrorCode;

TEST(IPCErrorCode, SuccessIsFalseAndCodesCompareByNumberOnly)
{
    EXPECT_FALSE(Korvane::IPC::ipcSuccess);
    EXPECT_EQ(Korvane::IPC::ipcSuccess.code, 0);
    EXPECT_TRUE(Korvane::IPC::ipcSuccess.text.empty());
    EXPECT_TRUE(IPCErrorCode(IPCErrorCode::Timeout));
    EXPECT_EQ(IPCErrorCode(IPCErrorCode::Timeout, "a"), IPCErrorCode(IPCErrorCode::Timeout, "b"));
    EXPECT_NE(IPCErrorCode(IPCErrorCode::Timeout), IPCErrorCode(IPCErrorCode::ConnectionError));
}
