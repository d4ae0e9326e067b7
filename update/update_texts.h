#pragma once
// Every coded text of the update client, in one place. Sources hold UTF-8;
// the texts travel in code page 936 (update::Ansi). A code is "C", the stage
// (two characters), "0", a three-digit number and "E" or "W"; each stage
// that sees a failure from below puts its own text in front of the text it
// received (update_errors.h).
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace update {

// A text of this file (UTF-8, as the sources hold it) in code page 936, as
// it travels.
inline std::string Ansi(std::string_view utf8) { return platform::Utf8ToAnsi(utf8); }

}  // namespace update

namespace update::texts {

// How a stage heads a failure from below: after a failure that carries a
// text, after a bare string, after anything else.
struct StageTexts {
  std::string_view withText;
  std::string_view withBare;
  std::string_view other;
};

// The exports' set-up (stage 00).
inline constexpr std::string_view kNoAutoUpdate = u8"C000003W 客户机禁止自动更新操作";

// Set-up texts and flow texts that differ between the core update and the
// interconnection update.
struct KindTexts {
  std::string_view noProxyUpdate;
  std::string_view iceAtSetUpUpdate;  // Ice's printed exception follows directly
  std::string_view noProxyCheck;
  std::string_view iceAtSetUpCheck;
  StageTexts updateFlow;  // stage 01
  StageTexts checkFlow;   // stage 09
};

inline constexpr KindTexts kCore{
    u8"C000001E 客户机医保核心组件版本更新时发生意外错误:建立客户端代理失败",
    u8"C000002E 客户机医保核心组件版本更新时发生意外错误",
    u8"C000003E 检查客户机医保核心组件版本更新时发生意外错误:建立客户端代理失败",
    u8"C000004E 检查客户机医保核心组件版本更新时发生意外错误",
    {u8"C010001E 客户机医保核心组件版本更新时发生意外错误:", u8"C010002E 客户机医保核心组件版本更新时发生意外错误:",
     u8"C010003E 客户机医保核心组件版本更新时发生意外错误"},
    {u8"C090001E 检查客户机医保核心组件版本更新时发生意外错误:", u8"C090002E 检查客户机医保核心组件版本更新时发生意外错误:",
     u8"C090003E 检查客户机医保核心组件版本更新时发生意外错误"}};

inline constexpr KindTexts kInterconnection{
    u8"c000001E 互联互通组件版本更新时发生意外错误:建立客户端代理失败",
    u8"C000002E 互联互通组件版本更新时发生意外错误",
    u8"C000003E 检查互联互通组件更新时发生意外错误:建立客户端代理失败",
    u8"C000004E 检查互联互通组件版本更新时发生意外错误",
    {u8"C010001E 客户机互联互通版本更新时发生意外错误:", u8"C010002E 客户机互联互通版本更新时发生意外错误:",
     u8"C010003E 客户机互联互通更新时发生意外错误"},
    {u8"C090001E 检查客户机互联互通版本更新时发生意外错误:", u8"C090002E 检查客户机互联互通版本更新时发生意外错误:",
     u8"C090003E 检查客户机互联互通版本更新时发生意外错误"}};

// The update flow (stage 01), the same in both updates.
inline constexpr std::string_view kEmptyFileList = u8"C010004E 下载文件列表为空。";
// The install root and the version name become paths; the service names the
// version, so it must be one plain directory name.
inline constexpr std::string_view kBadInstallRoot = u8"C010005E 安装目录未设置或不是绝对路径:";
inline constexpr std::string_view kBadVersionName = u8"C010006E 更新服务给出的版本名不能用作目录名:";
// The release as a whole: its file list carries a detached signature
// "<version>/filelist.xml.sig" and names its version; all is checked before
// any file is fetched. Each text is followed by what it names; a list
// signature the service gives none of, then by CR LF and the service's text.
inline constexpr std::string_view kNoTrustedKey = u8"C010007E 更新签名公钥UpdateTrustedKey未设置或不可用";
inline constexpr std::string_view kListUnsigned = u8"C010008E 文件列表没有签名:";
inline constexpr std::string_view kListSignatureBad = u8"C010009E 文件列表的签名校验失败:";
inline constexpr std::string_view kListOtherVersion = u8"C010010E 文件列表签名的版本与更新服务给出的版本不一致:文件列表版本";
inline constexpr std::string_view kListOtherVersionService = u8",更新服务版本";
// Without "强制升级" only a newer version than the installed one is installed.
inline constexpr std::string_view kNotNewer = u8"C010011E 更新版本不高于已安装版本，只有强制升级才安装:更新版本";
inline constexpr std::string_view kNotNewerInstalled = u8",已安装版本";
// The installed version is no version, so no release can be said to be
// newer: only "强制升级" installs one. The version follows in quotes.
inline constexpr std::string_view kInstalledNoVersion =
    u8"C010012E 已安装版本不是以“.”连接的十进制数，只有强制升级才安装:已安装版本'";
// One update at a time on an installation (a lock on the install root
// folder itself): the lock cannot be taken (its path and the system's message
// follow), or another update held it longer than a run may wait (the
// install root follows).
inline constexpr std::string_view kCannotLock = u8"C010013E 不能锁定安装目录，更新未进行:";
inline constexpr std::string_view kOtherUpdateRunning = u8"C010014E 另一个更新正在安装目录中进行，等待超时，更新未进行:";
// A failed run, or the repair of a cut-off one, puts back what was changed;
// what it could not put back follows, one per line (for a repair, also what
// does not hold of the version it left, after that version).
inline constexpr std::string_view kNotAllPutBack = u8"C010015E 更新失败后未能完全恢复原有版本:";
// What a run must take back is written down before each change it makes
// (update_journal.h): when that cannot be written (its path and the
// system's message follow), the change is not made and the run fails.
inline constexpr std::string_view kCannotKeepUndoRecord = u8"C010016E 不能写入更新的恢复记录:";
// A run that was cut off left its record, and the repair changes nothing
// and keeps it: the record does not read (another format, damaged), or an
// entry of it is refused (it names what no update changes: a place outside
// the install root and the system folder as the settings name them now, a
// file in the install root itself, more than one version's folder, the
// folder of the version installed before the run, a value other than the
// installed version, a registration of a library the run did not place, a
// key of HKEY_CLASSES_ROOT that the libraries of the two versions do not
// register). Each says what to do: make the installation one whole version
// by hand, then remove the record. Its path follows, and, for a refused
// entry, CR LF and the entry.
inline constexpr std::string_view kUndoRecordUnreadable =
    u8"C010017E 被中断的更新留下的恢复记录无法读取，未做任何更改。请手工使安装成为一个完整版本"
    u8"（SystemVar、组件注册与该版本的文件夹一致）后删除恢复记录:";
inline constexpr std::string_view kUndoRecordTooLarge =
    u8"C010017E 被中断的更新留下的恢复记录过大，未读取，未做任何更改。请手工使安装成为一个完整版本"
    u8"（SystemVar、组件注册与该版本的文件夹一致）后删除恢复记录:";
inline constexpr std::string_view kUndoRecordRefused =
    u8"C010017E 被中断的更新留下的恢复记录含有更新不会更改的内容，已拒绝，未做任何更改。请手工使安装成为一个完整版本"
    u8"（SystemVar、组件注册与该版本的文件夹一致）后删除恢复记录:";
// The record of a cut-off run reads, but neither the version the store
// names nor the one installed before the run can be left whole (whole_version.h):
// nothing is changed, the record stays, with what a person may do; its
// path follows, then what does not hold of every version looked at, a line
// for each kind of fault of each version, after the version.
inline constexpr std::string_view kNotOneVersion =
    u8"C010018E 被中断的更新之后无法恢复为一个完整版本，未做任何更改，恢复记录已保留。请使下列某一版本完整（放回缺失"
    u8"或不一致的文件；chmod 0755 不可执行的程序；SystemVar设为该版本，并以该版本的tuvak-reg register注册其"
    u8"libTuvakRx.so），再运行TuvakUpgrader --update，恢复即自动完成；或手工使安装成为一个完整版本"
    u8"（SystemVar、组件注册与该版本的文件夹一致）后删除恢复记录:";
// A run as root where a user other than root may write the registry store,
// its folder, the install root or what the install root holds acts with
// that user's rights or not at all. More than one user may (or a group, or
// every user): nothing is done (C010019E); the upgrader could not take
// that one user's rights (C010021E, the user and the system's reason
// follow); the store is root's alone and one user may write the
// installation, so that neither root nor that user may run the update
// (C010022E); a library in another program's process run by root never
// changes that process's identity, so it updates or settles nothing in
// such an installation (C010020E), and what it says to do never runs a
// program of that user's folders as root. Each says what to do; who may write follows,
// one a line (platform::PathWriters::Said).
inline constexpr std::string_view kSeveralWriters =
    u8"C010019E 以root身份运行的更新未进行：注册表存储、其文件夹或安装目录可由不止一个用户写入，未做任何更改。"
    u8"请把安装目录InstallDir、注册表存储及其文件夹只交给一个用户（HIS的用户），或以该用户身份运行:";
inline constexpr std::string_view kOthersInstallation =
    u8"C010020E 以root身份运行的HIS不在其进程中更新或恢复其他用户可写入的安装，未做任何更改。"
    u8"请以该用户身份运行HIS，或运行root自己的、只有root可写入的文件夹中的TuvakUpgrader --update"
    u8"（它以该用户身份运行该用户的部分，并转义显示其输出）；不要以root运行该用户可写入的文件夹中的程序"
    u8"（程序启动之前，加载器已以root身份运行其旁的库）；或把安装目录InstallDir、注册表存储及其文件夹连同其中的一切交还root。"
    u8"可写入者不止一个用户时，先把它们只交给一个用户:";
inline constexpr std::string_view kCannotActAsWriter =
    u8"C010021E 以root身份运行的更新不能改用可写入安装的用户的权限，未做任何更改:";
inline constexpr std::string_view kStoreRootsInstallationUsers =
    u8"C010022E 以root身份运行的更新未进行：注册表存储及其文件夹只有root可写入，安装目录InstallDir或其中的文件夹"
    u8"却可由另一个用户写入（以root身份会运行该用户可更改的程序，以该用户身份又不能写入注册表存储），未做任何更改。"
    u8"请把注册表存储及其文件夹也交给该用户（HIS的用户）并以该用户身份运行，或把安装目录InstallDir连同其中的一切交还root:";
// Run by root, a library that more than one user may have written is not
// run to learn its registration: after kNotRegistrable and the library,
// why, who may write it (joined by kWritersJoined) and the end.
inline constexpr std::string_view kNotRunForWriters =
    u8"（以root身份运行时不运行不止一个用户可写入的组件库，未能得知其注册。请使该库、其旁的文件及其路径上的文件夹"
    u8"只由root或同一个用户写入，或以该用户身份运行:";
inline constexpr std::string_view kWritersJoined = u8"；";
inline constexpr std::string_view kNotRunForWritersEnd = u8"）";
// What does not hold of a version (after the version and ": "), each
// followed by the path or the value it names.
inline constexpr std::string_view kNoVersionFolder = u8"版本文件夹不存在:";
inline constexpr std::string_view kVersionFileMissing = u8"文件不存在:";
inline constexpr std::string_view kVersionFileNotAsListed = u8"文件与签名的文件列表不一致:";
// A program of the version's list that is not executable as its release
// makes it (by its owner, its group and others).
inline constexpr std::string_view kVersionProgramNotExecutable = u8"程序不可执行:";
inline constexpr std::string_view kVersionListNotSigned = u8"版本的文件列表没有有效的签名:";
inline constexpr std::string_view kVersionListUnreadable = u8"版本的文件列表无法读取:";
// An update that settled a cut-off run and then installed nothing: the
// installed version follows, then why nothing was installed, when it failed.
inline constexpr std::string_view kCutOffRunSettled = u8"被中断的更新已处理，安装现为完整版本";
inline constexpr std::string_view kVersionListTooLarge = u8"版本的文件列表过大，未读取:";
inline constexpr std::string_view kVersionFolderForeignLink = u8"版本文件夹是他人所建的符号链接，未跟随:";
inline constexpr std::string_view kVersionListOtherVersion = u8"版本的文件列表是另一个版本的:";
inline constexpr std::string_view kNotRegistrable = u8"组件无法注册:";
// After the names of a version's files that share one fault, when they are
// more than one: how many there are (the number goes between the two).
inline constexpr std::string_view kFaultCountBefore = u8"（共";
inline constexpr std::string_view kFaultCountAfter = u8"个）";
// A text longer than the caller's buffer ends with this, and goes whole
// into the call log.
inline constexpr std::string_view kMessageCut = u8"……（以下已截断，全文见日志LCMedicareComLog.log）";

// Downloading all files (stage 03).
inline constexpr std::string_view kMoveToSystem = u8"C030001E 移动下载文件到Windows系统目录时发生意外错误:";
// The service's digest or size of a file differs from the signed list's.
inline constexpr std::string_view kNotAsListed = u8"C030004E 下载文件的摘要或大小与签名的文件列表不一致:";
inline constexpr StageTexts kDownloadAll{u8"C030001E 下载所有下载组件时发生意外错误:", u8"C030002E 下载所有下载组件时发生意外错误:",
                                         u8"C030003E 下载所有下载组件时发生意外错误"};

// Downloading and verifying one file (stage 04): the remote path follows.
inline constexpr std::string_view kDigestMismatch = u8"C040001E 下载文件的摘要信息与原摘要信息不一致:";
// The file's detached signature: the service gives none (CR LF and its own
// text follow the remote path: it holds none, or refuses the request), or it
// does not verify with the trusted key (damaged, another key, another file).
inline constexpr std::string_view kFileUnsigned = u8"C040005E 下载文件没有签名:";
inline constexpr std::string_view kFileSignatureBad = u8"C040006E 下载文件的签名校验失败:";
inline constexpr StageTexts kDownloadAndVerify{u8"C040002E 下载并校验单个文件时发生意外错误:",
                                               u8"C040003E 下载并校验单个文件时发生意外错误:",
                                               u8"C040004E 下载并校验单个文件时发生意外错误"};

// Downloading one file (stage 05).
inline constexpr std::string_view kOpenEmptyFile = u8"C050001E 打开文件错误 '";
inline constexpr std::string_view kOpenFile = u8"C050002E 打开文件错误 '";
inline constexpr std::string_view kWriteFile = u8"C050003E 写文件错误 '";
inline constexpr StageTexts kDownloadOne{u8"C050004E 下载单个文件时发生意外错误:", u8"C050005E 下载单个文件时发生意外错误:",
                                         u8"C050006E 下载单个文件时发生意外错误:"};

// Processing all files (stage 06), registering one (07), starting one (08).
inline constexpr StageTexts kProcessAll{u8"C060001E 处理所有下载组件时发生意外错误:", u8"C060002E 处理所有下载组件时发生意外错误:",
                                        u8"C060003E 处理所有下载组件时发生意外错误"};
inline constexpr std::string_view kRegister = u8"C070001E 注册COM组件时发生意外错误:";
inline constexpr std::string_view kRunProgram = u8"C080001E 运行应用程序时发生意外错误:";
// A started program is waited for: one that fails, or does not end in time,
// fails the run. CR LF, its path, CR LF, how it ended, CR LF and the last of
// what it wrote follow.
inline constexpr std::string_view kProgramFailed = u8"C080003E 运行的应用程序失败:";
inline constexpr std::string_view kProgramTimedOut = u8"C080004E 运行的应用程序没有按时结束，已被终止:";
inline constexpr std::string_view kExitStatus = u8"退出码";
inline constexpr std::string_view kEndedBySignal = u8"被信号终止:";
inline constexpr std::string_view kRanLongerThan = u8"运行超过秒数:";
// Root's own word on an update it had the installation's user run: the
// user's id, then the outcome's words.
inline constexpr std::string_view kUsersRunEnded = u8"root的升级程序：以用户";
inline constexpr std::string_view kUsersRunEndedWith = u8"身份运行的系统升级已结束：";

// The service calls (stages 08, 09, 0A): the exception's what() follows.
struct CallTexts {
  std::string_view refused;
  std::string_view failed;
};
inline constexpr CallTexts kCheckUpdateCall{u8"C080001E 连接自动更新支持服务失败:", u8"C080002E 调用自动更新支持服务失败:"};
inline constexpr CallTexts kFileInfoCall{u8"C090001E 连接自动更新支持服务失败:", u8"C090002E 调用自动更新支持服务失败:"};
inline constexpr CallTexts kChunkCall{u8"C0A0001E 连接自动更新支持服务失败:", u8"C0A0002E 调用自动更新支持服务失败:"};

// Inner links without a code of their own.
// The folder's path, " : " and the system's reason follow.
inline constexpr std::string_view kCannotMakeDirectory = u8"不能建立目录:";
inline constexpr std::string_view kCannotPlaceFile = u8"不能把下载文件放到位:";
// Files are placed only through real folders below the install root (and
// the system folder): a symbolic link there could lead outside it.
inline constexpr std::string_view kLinkedFolder = u8"安装路径中的文件夹是符号链接，不能经由它放置文件:";
// The service's file ended before the size it gave (after "C050003E ... ' : ").
inline constexpr std::string_view kEndedEarly = u8"更新服务提前结束了文件:已收到字节数";
inline constexpr std::string_view kEndedEarlyOf = u8",应有字节数";

}  // namespace update::texts
