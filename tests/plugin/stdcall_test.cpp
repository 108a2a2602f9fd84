// SPDX-License-Identifier: GPL-2.0-or-later
// The calling convention of the DLL's entry points, measured at the machine level: each entry
// point is called through its descriptor slot by a hand-written call sequence that pushes the
// arguments, calls, and compares the stack pointer before and after. A stdcall function
// removes its own arguments, so the difference is the argument byte count; a caller-cleans
// (cdecl) entry point would show 0, and a wrong count would unbalance every host call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/records.h"
#include "plugin_loader.h"
#include "test_stream.h"

#if !defined(__i386__)
#error "this test measures the 32-bit x86 calling convention"
#endif

namespace {

struct Measured {
  std::uint32_t result;  // EAX after the call
  std::uint32_t popped;  // bytes the callee removed from the stack
};

// Pushes count 32-bit words (args[count - 1] first, so args[0] ends up nearest the return
// address, as for any call of f(args[0], args[1], ...)), calls fn and measures. Everything
// after the pushes is kept in registers, since the stack pointer is not where the compiler
// believes it to be; ESI and EDI survive the call in any convention of this platform.
Measured CallThroughSlot(const void* fn, const std::uint32_t* args, std::uint32_t count) {
  std::uint32_t eax = reinterpret_cast<std::uintptr_t>(fn);
  std::uint32_t ecx = count;
  std::uint32_t edx = reinterpret_cast<std::uintptr_t>(args);
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"  // stack pointer before the pushes
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "pushl -4(%%edx,%%ecx,4)\n\t"
      "decl %%ecx\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "movl %%esp, %%edi\n\t"  // just before the call
      "call *%%eax\n\t"
      "movl %%esp, %%ecx\n\t"
      "subl %%edi, %%ecx\n\t"  // bytes removed by the callee
      "movl %%esi, %%esp\n\t"  // whatever it removed, balance the stack again
      : "+a"(eax), "+c"(ecx), "+d"(edx)
      :
      : "esi", "edi", "memory", "cc");
  return {eax, ecx};
}

std::uint32_t Word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

class StdcallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.ok()) << plugin_.error();
    row_ = &plugin_.table()[2];
  }

  // The entry point in slot s of the row, as a bare address.
  const void* Slot(int s) const {
    const void* slots[6];
    std::memcpy(slots, &row_->detectFormat, sizeof slots);
    return slots[s];
  }

  Measured Call(int s, std::vector<std::uint32_t> args) {
    return CallThroughSlot(Slot(s), args.data(), static_cast<std::uint32_t>(args.size()));
  }

  mpadec_test::LoadedPlugin plugin_;
  const DecoderInfo* row_ = nullptr;
};

constexpr std::uint32_t kDetectFormatBytes = 20;
constexpr std::uint32_t kCreateDecoderBytes = 8;
constexpr std::uint32_t kPushInputBytes = 8;
constexpr std::uint32_t kDecodeBytes = 4;
constexpr std::uint32_t kResetDecoderBytes = 4;
constexpr std::uint32_t kDestroyDecoderBytes = 4;

// Null arguments everywhere: the quick ways out of each entry point.
TEST_F(StdcallTest, NullArguments) {
  EXPECT_EQ(Call(0, {0, 0, 0, 0, 0}).popped, kDetectFormatBytes);
  EXPECT_EQ(Call(0, {0, 0, 0, 0, 0xFFFFFFFFu}).popped, kDetectFormatBytes);
  const Measured create = Call(1, {0, 0xDEADBEEFu});
  EXPECT_EQ(create.popped, kCreateDecoderBytes);
  EXPECT_EQ(create.result, 0u);
  const Measured push = Call(2, {0, 0});
  EXPECT_EQ(push.popped, kPushInputBytes);
  EXPECT_EQ(push.result, 1u);
  const Measured decode = Call(3, {0});
  EXPECT_EQ(decode.popped, kDecodeBytes);
  EXPECT_EQ(decode.result, 0u);
  EXPECT_EQ(Call(4, {0}).popped, kResetDecoderBytes);
  EXPECT_EQ(Call(5, {0}).popped, kDestroyDecoderBytes);
}

// The full paths: a real detection, instance, push, decode, reset and destruction.
TEST_F(StdcallTest, RealInstance) {
  const std::vector<std::uint8_t> stream = mpadec_test::MakeLayer1Stream(40);
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.timeStamp = 0;
  sample.data = stream.data();
  sample.dataSize = static_cast<std::uint32_t>(stream.size());

  AudioFormat format;
  std::memset(&format, 0, sizeof format);
  std::uint32_t bitRate = 0;
  ProbeContext context;
  std::memset(&context, 0, sizeof context);
  EXPECT_EQ(
      Call(0, {Word(&sample), Word(&context), Word(&format), Word(&bitRate), 0x12345678u}).popped,
      kDetectFormatBytes);
  EXPECT_EQ(format.sampleRate, mpadec_test::kTestSampleRate);
  EXPECT_EQ(bitRate, mpadec_test::kTestBitRate);
  context.state = 2;  // release the accumulator
  EXPECT_EQ(Call(0, {0, Word(&context), 0, 0, 0}).popped, kDetectFormatBytes);
  EXPECT_EQ(context.accumulator, nullptr);

  StreamDescription description;
  std::memset(&description, 0, sizeof description);
  description.audioFormat = format;
  const Measured create = Call(1, {Word(&description), 0xFFFFFFFFu});
  EXPECT_EQ(create.popped, kCreateDecoderBytes);
  ASSERT_NE(create.result, 0u);
  const std::uint32_t handle = create.result;

  const Measured push = Call(2, {handle, Word(&sample)});
  EXPECT_EQ(push.popped, kPushInputBytes);
  EXPECT_EQ(push.result, 0u);
  const Measured decode = Call(3, {handle});
  EXPECT_EQ(decode.popped, kDecodeBytes);
  ASSERT_NE(decode.result, 0u);
  EXPECT_EQ(reinterpret_cast<const OutputSample*>(decode.result)->dataSize,
            40 * mpadec_test::kTestFramePcmBytes);
  EXPECT_EQ(Call(4, {handle}).popped, kResetDecoderBytes);
  const Measured empty = Call(3, {handle});
  EXPECT_EQ(empty.popped, kDecodeBytes);
  EXPECT_EQ(empty.result, 0u);
  EXPECT_EQ(Call(5, {handle}).popped, kDestroyDecoderBytes);
}

// Every row carries the same entry points, so the counts hold through each of them.
TEST_F(StdcallTest, EveryRow) {
  for (int r = 0; r < 3; ++r) {
    row_ = &plugin_.table()[r];
    EXPECT_EQ(Call(0, {0, 0, 0, 0, 0}).popped, kDetectFormatBytes) << r;
    EXPECT_EQ(Call(1, {0, 0}).popped, kCreateDecoderBytes) << r;
    EXPECT_EQ(Call(2, {0, 0}).popped, kPushInputBytes) << r;
    EXPECT_EQ(Call(3, {0}).popped, kDecodeBytes) << r;
    EXPECT_EQ(Call(4, {0}).popped, kResetDecoderBytes) << r;
    EXPECT_EQ(Call(5, {0}).popped, kDestroyDecoderBytes) << r;
  }
}

}  // namespace
