/*
 * Words a failed export for the user in Japanese. reason_of picks the sentence from the failure's
 * kind, using further fields such as the status, stall limit or person only in the cases that need
 * them. failure_reason returns that sentence bare, while failure_box_text puts a headline before
 * it and, once the table was written, a line after it on what is already saved.
 */
#include "core/export/failure_message.h"

namespace brinmoor {

namespace {

// Persons are counted from one for the user; the technical line keeps the row number.
std::string nth(std::size_t person) {
    // The first person has index 0 and reads "1 人目".
    std::string text = std::to_string(person + 1);
    text += " 人目";
    return text;
}

// The texts are built by appending: GCC 12 warns wrongly (-Wrestrict) on a
// literal added in front of a temporary string when optimising.
std::string reason_of(const std::string& address, const ExportFailure& f) {
    std::string text;
    switch (f.kind) {
        case FailureKind::NoAddress:
            text = address.empty() ? "IPアドレスを入力してください。"
                                   : "IPアドレスまたはポート番号が正しくありません。";
            break;
        case FailureKind::Unreachable:
            text = "端末に接続できませんでした。IPアドレスと、端末の電源やネットワークを確認してください。";
            break;
        case FailureKind::Interrupted:
            text = "端末との通信が途中で失敗しました。";
            break;
        case FailureKind::Stalled:
            text = "端末からの応答が";
            // A limit of 1250 ms reads as 1.25 seconds here.
            text += seconds_text(f.stall_limit);
            text += "秒間途絶えました。";
            break;
        case FailureKind::ErrorStatus:
            text = "端末がエラーを返しました（ステータス ";
            text += std::to_string(f.status);
            text += "）。";
            break;
        case FailureKind::UnreadableReply:
            text = "端末の応答を読み取れませんでした（";
            // Without a person, the unreadable reply was the list itself.
            text += f.person ? nth(*f.person) : "登録一覧";
            text += "）。";
            break;
        case FailureKind::FacesFolderMissing:
            text = "作業フォルダに faces フォルダがありません。作成してからもう一度書き出してください。";
            break;
        case FailureKind::TableNotWritten:
            text = f.file_in_use
                       ? "out.csv が他のプログラム（Excel など）で開かれているため、書き込めませんでした。"
                         "閉じてからもう一度書き出してください。"
                       : "out.csv を書き込めませんでした。表計算ソフトなどで開いている場合は閉じてください。";
            break;
        case FailureKind::PictureNotSaved:
            if (f.person) text = nth(*f.person);
            text += "の顔写真";
            // An empty picture_file drops the parentheses as well.
            if (!f.picture_file.empty()) {
                text += "（";
                text += f.picture_file;
                text += "）";
            }
            text += "を保存できませんでした。";
            if (f.file_in_use) text += "他のプログラムで開かれています。閉じてからもう一度書き出してください。";
            break;
    }
    return text;
}

}  // namespace

std::string failure_reason(const std::string& address, const ExportFailure& failure) {
    return reason_of(address, failure);
}

std::string failure_box_text(const std::string& address, const ExportFailure& failure) {
    std::string text = address;
    // With an address the sentence continues from it through the particle "の"; without one it must
    // stand alone.
    text += address.empty() ? "登録情報を書き出せませんでした。" : "の登録情報を書き出せませんでした。";
    text += "\n";
    text += reason_of(address, failure);
    // Pictures are mentioned only alongside a written table; with none written, the line names
    // out.csv alone.
    if (failure.table_written) {
        if (failure.pictures_written == 0) {
            text += "\nout.csv は書き出し済みです。";
        } else {
            text += "\nout.csv と顔写真 ";
            text += std::to_string(failure.pictures_written);
            text += " 枚は書き出し済みです。";
        }
    }
    return text;
}

}  // namespace brinmoor
