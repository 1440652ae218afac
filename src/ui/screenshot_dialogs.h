#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace raidmon::ui {

class CKorvelDlg;

/// Opens each dialog of the program in turn without running it, has `save` take its picture,
/// and closes it again.
void SaveDialogPictures(CKorvelDlg& window,
                        const std::function<void(QWidget&, const QString& name)>& save);
/// The same for the disk checking dialogs, filled with two volume definitions and sample rows.
void SaveDiskCheckingPictures(CKorvelDlg& window,
                              const std::function<void(QWidget&, const QString& name)>& save);

} // namespace raidmon::ui
