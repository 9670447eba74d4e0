# The Debian package of what cmake/MeldoInstall.cmake installs, made by scripts/package with
# CPack. Its dependencies are computed by dpkg-shlibdeps from the installed programs and the
# transport library, not written here.
if(MELDO_FUZZ)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME meldo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvane Sync developers")
set(CPACK_PACKAGE_CONTACT "${MELDO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MELDO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see it: draws the window's and tray's icons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first line is the synopsis; the rest, in English and Japanese, the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "sync between a groupware server and the local calendar, tasks and contacts
Orvane Sync keeps the schedules, ToDo entries and address book of a groupware
account (XML-RPC over HTTP or HTTPS) in step with a local PIM store, two-way or
one-way, with a guard against mass deletions and a restore of what the last run
deleted. The package holds the desktop program meldo, the command-line sync
meldo-sync with a systemd user timer for regular runs, pimstore for the local
store, and meldo-logdecode for support logs.

グループウェアのスケジュール・ToDo・アドレス帳をローカルの予定表・
タスク・連絡先と同期します。デスクトッププログラム meldo、コマンドラインの
meldo-sync と定期実行用の systemd ユーザータイマー、ローカルストアを扱う
pimstore、サポートログを読む meldo-logdecode を含みます。")

include(CPack)
