/*
 * Checks the exact Japanese text that failure_box_text builds from an address and an
 * ExportFailure, and the number format of seconds_text. Each table row pairs one failure with the
 * whole expected message, so a change of wording, punctuation or line break shows up as a failed
 * row. The expected text has a fixed order: a headline that names the address if there is one,
 * then the cause, then what had already been written to disk.
 */
#include "core/export/failure_message.h"

#include <gtest/gtest.h>

#include <string>

namespace brinmoor {
namespace {

// The defaults describe a failure before anything was written. Fields outside the parameter list,
// such as status or stall_limit, are set by the test on the returned copy.
ExportFailure failure(FailureKind kind, std::optional<std::size_t> person = {},
                      bool table_written = false, std::size_t pictures = 0) {
    ExportFailure f;
    f.kind = kind;
    f.person = person;
    f.table_written = table_written;
    f.pictures_written = pictures;
    return f;
}

TEST(FailureMessage, SaysWhatFailedAndWhatStays) {
    ExportFailure status = failure(FailureKind::ErrorStatus);
    status.status = 503;
    ExportFailure table_held = failure(FailureKind::TableNotWritten);
    table_held.file_in_use = true;
    // The person index counts from zero while the message counts from one, so index 9 reads as the
    // 10th person. Nine pictures were written before it, for indexes 0 to 8.
    ExportFailure picture_named = failure(FailureKind::PictureNotSaved, 9, true, 9);
    picture_named.picture_file = "u10_山田 太郎.jpg";
    // Copied after picture_file is set, so the two rows differ only in file_in_use.
    ExportFailure picture_held = picture_named;
    picture_held.file_in_use = true;
    ExportFailure stalled = failure(FailureKind::Stalled, 4, true, 4);
    stalled.stall_limit = std::chrono::seconds(60);
    const std::string head = "10.0.0.1:8080の登録情報を書き出せませんでした。\n";
    // The closing line depends on the progress fields: no table written gives no such line, a
    // table with 0 pictures names out.csv alone, and a table with 2 pictures names both.
    const struct {
        const char* label;
        std::string address;
        ExportFailure failure;
        std::string text;
    } cases[] = {
        {"no address", "", failure(FailureKind::NoAddress),
         "登録情報を書き出せませんでした。\nIPアドレスを入力してください。"},
        {"an address that gives no URL", "1.2.3.4:99999", failure(FailureKind::NoAddress),
         "1.2.3.4:99999の登録情報を書き出せませんでした。\nIPアドレスまたはポート番号が正しくありません。"},
        {"unreachable", "10.0.0.1:8080", failure(FailureKind::Unreachable),
         head + "端末に接続できませんでした。IPアドレスと、端末の電源やネットワークを確認してください。"},
        {"interrupted at the third person", "10.0.0.1:8080",
         failure(FailureKind::Interrupted, 2, true, 2),
         head + "端末との通信が途中で失敗しました。\nout.csv と顔写真 2 枚は書き出し済みです。"},
        {"stalled", "10.0.0.1:8080", stalled,
         head + "端末からの応答が60秒間途絶えました。\nout.csv と顔写真 4 枚は書き出し済みです。"},
        {"list status", "10.0.0.1:8080", status, head + "端末がエラーを返しました（ステータス 503）。"},
        {"list unreadable", "10.0.0.1:8080", failure(FailureKind::UnreadableReply),
         head + "端末の応答を読み取れませんでした（登録一覧）。"},
        {"first detail unreadable", "10.0.0.1:8080",
         failure(FailureKind::UnreadableReply, 0, true, 0),
         head + "端末の応答を読み取れませんでした（1 人目）。\nout.csv は書き出し済みです。"},
        {"faces folder missing", "10.0.0.1:8080",
         failure(FailureKind::FacesFolderMissing, 0, true, 0),
         head + "作業フォルダに faces フォルダがありません。作成してからもう一度書き出してください。\n"
                "out.csv は書き出し済みです。"},
        {"table not written", "10.0.0.1:8080", failure(FailureKind::TableNotWritten),
         head + "out.csv を書き込めませんでした。表計算ソフトなどで開いている場合は閉じてください。"},
        {"table held open by another program", "10.0.0.1:8080", table_held,
         head + "out.csv が他のプログラム（Excel など）で開かれているため、書き込めませんでした。"
                "閉じてからもう一度書き出してください。"},
        {"picture not saved", "10.0.0.1:8080", failure(FailureKind::PictureNotSaved, 9, true, 9),
         head + "10 人目の顔写真を保存できませんでした。\nout.csv と顔写真 9 枚は書き出し済みです。"},
        {"picture named", "10.0.0.1:8080", picture_named,
         head + "10 人目の顔写真（u10_山田 太郎.jpg）を保存できませんでした。\n"
                "out.csv と顔写真 9 枚は書き出し済みです。"},
        {"picture held open by another program", "10.0.0.1:8080", picture_held,
         head + "10 人目の顔写真（u10_山田 太郎.jpg）を保存できませんでした。"
                "他のプログラムで開かれています。閉じてからもう一度書き出してください。\n"
                "out.csv と顔写真 9 枚は書き出し済みです。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failure_box_text(c.address, c.failure), c.text);
    }
}

// Durations are written as decimal seconds without trailing zeros: 1250 ms gives 1.25, and 5 ms
// keeps its leading zeros as 0.005.
TEST(FailureMessage, SecondsAsTheMessagesWriteThem) {
    EXPECT_EQ(seconds_text(std::chrono::seconds(60)), "60");
    EXPECT_EQ(seconds_text(std::chrono::milliseconds(300)), "0.3");
    EXPECT_EQ(seconds_text(std::chrono::milliseconds(1250)), "1.25");
    EXPECT_EQ(seconds_text(std::chrono::milliseconds(5)), "0.005");
}

}  // namespace
}  // namespace brinmoor
