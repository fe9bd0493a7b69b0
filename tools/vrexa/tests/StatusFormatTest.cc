#include "tools/vrexa/StatusFormat.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vrexa::cli::status_format_test {
namespace {

TEST(StatusFormatTest, BytesKeepThreeSignificantDigits) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10 * 1024 + 512, "10.5 KiB"},
        {1024 * 1024 - 1, "1.00 MiB"},
        {1073741824ull, "1.00 GiB"},
        {450ull * 1024 * 1024, "450 MiB"},
        {~0ull, "16.0 EiB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

TEST(StatusFormatTest, SecondsReadAsClockTimes) {
    EXPECT_EQ(FormatSeconds(-1), "--:--");
    EXPECT_EQ(FormatSeconds(0), "0:00");
    EXPECT_EQ(FormatSeconds(65), "1:05");
    EXPECT_EQ(FormatSeconds(3723), "1:02:03");
    EXPECT_EQ(FormatSeconds(0x7FFFFFFF), "596523:14:07");
}

TEST(StatusFormatTest, PercentIsOfTheTotalAndZeroWithoutOne) {
    TransferStatus status;
    EXPECT_EQ(PercentComplete(status), 0u);
    status.totalBytes = 200;
    status.completedBytes = 199;
    EXPECT_EQ(PercentComplete(status), 99u);
    status.totalBytes = ~0ull;
    status.completedBytes = ~0ull - 1;
    EXPECT_EQ(PercentComplete(status), 99u) << "no wrap near 2^64";
    status.completedBytes = ~0ull;
    EXPECT_EQ(PercentComplete(status), 100u);
}

TEST(StatusFormatTest, ProgressAndJsonLinesCarryTheStatus) {
    TransferStatus status;
    status.transferId = "0123456789abcdef0123456789abcdef";
    status.state = TransferState::Transferring;
    status.completedBytes = 512ull * 1024 * 1024;
    status.totalBytes = 1024ull * 1024 * 1024;
    status.downloadedBytes = 7;
    status.reusedBytes = 3;
    status.verifiedBytes = 5;
    status.rate = 80 * 1024 * 1024;
    status.secondsRemaining = 7;
    ProgressExtras extras;
    extras.rate = 80 * 1024 * 1024;
    extras.secondsRemaining = 7;
    EXPECT_EQ(ProgressLine(status, extras), "[ 50%] 512 MiB / 1.00 GiB  80.0 MiB/s  0:07 left  Transferring");
    EXPECT_EQ(
        JsonStatusLine(status),
        "{\"transferId\":\"0123456789abcdef0123456789abcdef\",\"state\":\"Transferring\",\"error\":\"None\","
        "\"retrying\":false,\"downloadedBytes\":7,\"reusedBytes\":3,\"completedBytes\":536870912,\"verifiedBytes\":5,"
        "\"totalBytes\":1073741824,\"rate\":83886080,\"secondsRemaining\":7}");
    status.state = TransferState::Transferring;
    status.error = TransferError::NetworkError;
    status.retrying = true;
    EXPECT_EQ(ProgressLine(status, extras), "[ 50%] 512 MiB / 1.00 GiB  Transferring (NetworkError, waiting to retry)");
    // With --retry 0 nothing waits.
    extras.mayRetry = false;
    EXPECT_EQ(ProgressLine(status, extras), "[ 50%] 512 MiB / 1.00 GiB  Transferring (NetworkError)");
}

TEST(StatusFormatTest, ANarrowTerminalDropsSpeedThenTimeThenStateThenCuts) {
    TransferStatus status;
    status.state = TransferState::Transferring;
    status.completedBytes = 512ull * 1024 * 1024;
    status.totalBytes = 1024ull * 1024 * 1024;
    ProgressExtras extras;
    extras.rate = 80 * 1024 * 1024;
    extras.secondsRemaining = 7;
    extras.verifying = true;
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "[ 50%] 512 MiB / 1.00 GiB  80.0 MiB/s  0:07 left  Verifying"},
        {59, "[ 50%] 512 MiB / 1.00 GiB  80.0 MiB/s  0:07 left  Verifying"},
        {58, "[ 50%] 512 MiB / 1.00 GiB  0:07 left  Verifying"},
        {47, "[ 50%] 512 MiB / 1.00 GiB  0:07 left  Verifying"},
        {46, "[ 50%] 512 MiB / 1.00 GiB  Verifying"},
        {36, "[ 50%] 512 MiB / 1.00 GiB  Verifying"},
        {35, "[ 50%] 512 MiB / 1.00 GiB"},
        {10, "[ 50%] 512"},
    };
    for (const auto& [width, line] : cases)
        EXPECT_EQ(ProgressLine(status, extras, width), line) << width;
}

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    ProgressPrinter::Clock Get() {
        return [this] { return now; };
    }
};

TransferStatus At(std::uint64_t completed) {
    TransferStatus status;
    status.state = TransferState::Transferring;
    status.totalBytes = 100;
    status.completedBytes = completed;
    return status;
}

TEST(StatusFormatTest, PlainOutputPrintsChangesAtMostOnceASecondWithoutControlCharacters) {
    std::ostringstream out;
    FakeClock clock;
    ProgressPrinter printer(out, ProgressPrinter::Mode::Plain, clock.Get());
    printer.Update(At(1));
    printer.Update(At(1));  // unchanged: nothing
    clock.now += std::chrono::milliseconds(400);
    printer.Update(At(2));  // changed, but too soon
    clock.now += std::chrono::milliseconds(700);
    printer.Update(At(3));  // a second later: printed
    clock.now += std::chrono::milliseconds(10);
    TransferStatus done = At(100);
    done.state = TransferState::Complete;
    printer.Finish(done);  // the end is always printed
    const std::string text = out.str();
    EXPECT_EQ(text,
              "[  1%] 1 B / 100 B  Transferring\n"
              "[  3%] 3 B / 100 B  0 B/s  Transferring\n"
              "[100%] 100 B / 100 B  Complete\n"
              "fetched 0 B, reused 100 B in 1.1 s\n");
    for (char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(StatusFormatTest, TerminalOutputRedrawsOneLineAndEndsIt) {
    std::ostringstream out;
    FakeClock clock;
    ProgressPrinter printer(out, ProgressPrinter::Mode::Terminal, clock.Get());
    printer.Update(At(1));
    printer.Update(At(2));
    TransferStatus done = At(100);
    done.state = TransferState::Complete;
    printer.Finish(done);
    EXPECT_EQ(out.str(),
              "\r[  1%] 1 B / 100 B  Transferring\x1b[K"
              "\r[  2%] 2 B / 100 B  Transferring\x1b[K"
              "\r[100%] 100 B / 100 B  Complete\x1b[K\n"
              "fetched 0 B, reused 100 B in 0.0 s\n");
}

TransferStatus Downloaded(std::uint64_t bytes, std::uint64_t total) {
    TransferStatus status;
    status.state = TransferState::Transferring;
    status.totalBytes = total;
    status.downloadedBytes = bytes;
    status.completedBytes = bytes;
    return status;
}

// The speed is what moved over the time that passed: a download of 1.2 s
// shows its real speed, and the time left, at once.
TEST(StatusFormatTest, SpeedAndTimeLeftComeFromTheTimeThatPassed) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    std::ostringstream out;
    FakeClock clock;
    ProgressPrinter printer(out, ProgressPrinter::Mode::Terminal, clock.Get());
    printer.SetWidth([] { return std::size_t{0}; });
    printer.Update(Downloaded(0, 36 * MiB));
    clock.now += std::chrono::milliseconds(400);
    printer.Update(Downloaded(4 * MiB, 36 * MiB));  // too short a time to tell
    clock.now += std::chrono::milliseconds(800);
    printer.Update(Downloaded(12 * MiB, 36 * MiB));
    // Held up: the speed falls with the time that passes without bytes.
    clock.now += std::chrono::milliseconds(1200);
    printer.Update(Downloaded(12 * MiB, 36 * MiB));
    TransferStatus done = Downloaded(36 * MiB, 36 * MiB);
    done.state = TransferState::Complete;
    clock.now += std::chrono::milliseconds(1600);
    printer.Finish(done);
    EXPECT_EQ(out.str(),
              "\r[  0%] 0 B / 36.0 MiB  Transferring\x1b[K"
              "\r[ 11%] 4.00 MiB / 36.0 MiB  Transferring\x1b[K"
              "\r[ 33%] 12.0 MiB / 36.0 MiB  10.0 MiB/s  0:03 left  Transferring\x1b[K"
              "\r[ 33%] 12.0 MiB / 36.0 MiB  5.00 MiB/s  0:05 left  Transferring\x1b[K"
              "\r[100%] 36.0 MiB / 36.0 MiB  Complete\x1b[K\n"
              "fetched 36.0 MiB, reused 0 B in 4.0 s (9.00 MiB/s)\n");
}

TEST(StatusFormatTest, TheLastLineKeepsTheTotalsWhenTheTransferIsSuspended) {
    std::ostringstream out;
    FakeClock clock;
    ProgressPrinter printer(out, ProgressPrinter::Mode::Plain, clock.Get());
    printer.Update(Downloaded(40, 100));
    TransferStatus suspended;
    suspended.state = TransferState::Suspended;
    printer.Finish(suspended);
    EXPECT_EQ(out.str(), "[ 40%] 40 B / 100 B  Transferring\n[ 40%] 40 B / 100 B  Suspended\n");
}

TEST(StatusFormatTest, AVerificationSaysSoAndSumsUpWhatItChecked) {
    std::ostringstream out;
    FakeClock clock;
    ProgressPrinter printer(out, ProgressPrinter::Mode::Plain, clock.Get());
    printer.SetVerifying(true);
    TransferStatus checking = Downloaded(0, 3000);
    checking.verifiedBytes = 1000;
    printer.Update(checking);
    clock.now += std::chrono::seconds(2);
    TransferStatus done = checking;
    done.state = TransferState::Complete;
    done.completedBytes = 3000;
    done.verifiedBytes = 3000;
    printer.Finish(done);
    EXPECT_EQ(out.str(),
              "[  0%] 0 B / 2.93 KiB  Verifying\n"
              "[100%] 2.93 KiB / 2.93 KiB  Complete\n"
              "checked 2.93 KiB in 2.0 s (1.46 KiB/s)\n");
}

TEST(StatusFormatTest, TheFinalJsonObjectCarriesTheExitCodeAndTheSentence) {
    EXPECT_EQ(JsonFinalLine(5, "package \"k1\" has no version \"v9\"", "0123456789abcdef0123456789abcdef"),
              "{\"exitCode\":5,\"message\":\"package \\\"k1\\\" has no version \\\"v9\\\"\","
              "\"transferId\":\"0123456789abcdef0123456789abcdef\"}");
    EXPECT_EQ(JsonFinalLine(0, "", ""), "{\"exitCode\":0,\"message\":\"\",\"transferId\":\"\"}");
}

TEST(StatusFormatTest, JsonAndQuietOutput) {
    std::ostringstream json;
    ProgressPrinter jsonPrinter(json, ProgressPrinter::Mode::Json);
    jsonPrinter.Update(At(1));
    jsonPrinter.Update(At(1));
    jsonPrinter.Update(At(2));
    EXPECT_EQ(json.str(), JsonStatusLine(At(1)) + "\n" + JsonStatusLine(At(2)) + "\n");

    std::ostringstream quiet;
    ProgressPrinter quietPrinter(quiet, ProgressPrinter::Mode::Quiet);
    quietPrinter.Update(At(1));
    quietPrinter.Finish(At(100));
    EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace vrexa::cli::status_format_test
