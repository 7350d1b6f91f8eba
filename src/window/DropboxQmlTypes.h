#pragma once

// The Dropbox page and its folder browsers, registered with the window's module.
#include "ui/DropboxFolderScreen.h"

#include <QtQml/qqml.h>

namespace tonewell {

struct DropboxPageForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::DropboxPage)
    QML_NAMED_ELEMENT(DropboxPage)
    QML_UNCREATABLE("The window owns the Dropbox page.")
};

struct DropboxFolderScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::DropboxFolderScreen)
    QML_NAMED_ELEMENT(DropboxFolderScreen)
    QML_UNCREATABLE("The Dropbox page makes the folder browsers.")
};

} // namespace tonewell
