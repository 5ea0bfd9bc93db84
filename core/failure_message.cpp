/*
 * Turns an ExportFailure into the Japanese text of the failure box. failure_box_text joins two or
 * three lines: a headline, the sentence that reason picks by the failure's kind, and what had
 * already been written. Nothing is kept between calls, so the text depends on the arguments alone.
 */
#include "failure_message.h"

namespace brinmoor {

namespace {

// Persons are counted from one for the user; the technical line keeps the row number.
std::string nth(std::size_t person) { return std::to_string(person + 1) + " 人目"; }

std::string reason(const std::string& address, const ExportFailure& f) {
    switch (f.kind) {
        case FailureKind::NoAddress:
            return address.empty() ? "IPアドレスを入力してください。"
                                   : "IPアドレスまたはポート番号が正しくありません。";
        case FailureKind::Unreachable:
            return "端末に接続できませんでした。IPアドレスと、端末の電源やネットワークを確認してください。";
        case FailureKind::Interrupted:
            return "端末との通信が途中で失敗しました。";
        case FailureKind::Stalled:
            return "端末からの応答が" + seconds_text(f.stall_limit) + "秒間途絶えました。";
        case FailureKind::ErrorStatus:
            return "端末がエラーを返しました（ステータス " + std::to_string(f.status) + "）。";
        case FailureKind::UnreadableReply:
            // Without a person the reply at fault is the list's; with one, row 0 reads as "1 人目".
            return "端末の応答を読み取れませんでした（" + (f.person ? nth(*f.person) : "登録一覧") +
                   "）。";
        case FailureKind::FacesFolderMissing:
            return "作業フォルダに faces フォルダがありません。作成してからもう一度書き出してください。";
        case FailureKind::TableNotWritten:
            return "out.csv を書き込めませんでした。表計算ソフトなどで開いている場合は閉じてください。";
        case FailureKind::PictureNotSaved:
            return (f.person ? nth(*f.person) : std::string("")) + "の顔写真を保存できませんでした。";
    }
    // Reached only by a kind that has no case above; the box's second line is then blank.
    return {};
}

}  // namespace

std::string failure_box_text(const std::string& address, const ExportFailure& failure) {
    std::string text = address.empty() ? "登録情報を書き出せませんでした。"
                                       : address + "の登録情報を書き出せませんでした。";
    text += "\n" + reason(address, failure);
    if (failure.table_written) {
        // Pictures are mentioned only together with out.csv: a count of 0 names the table alone, 3
        // adds "顔写真 3 枚".
        text += failure.pictures_written == 0
                    ? "\nout.csv は書き出し済みです。"
                    : "\nout.csv と顔写真 " + std::to_string(failure.pictures_written) +
                          " 枚は書き出し済みです。";
    }
    return text;
}

}  // namespace brinmoor
