#pragma once
// The result codes of the PIN-pad library and the pad kits with their exact
// texts (UTF-8 here, code page 936 at the interface); a code outside the
// table reads "未知错误". Success comes first.
#include <utility>

namespace pin::testing {

inline const std::pair<int, const char*> kKeypadCodeTexts[] = {
    {0, ""},
    {-1, "密码键盘未打开"},
    {-8, "通讯错误"},
    {-9, "其它未定义的错误信息"},
    {-10, "错误的设备句柄"},
    {-11, "密码输入超时"},
    {-12, "读取密码键盘输入失败"},
    {-31, "密码输入位数错误"},
    {-32, "操作被取消"},
    {-33, "显示信息过长"},
    {-70, "密码键盘尚未打开"},
    {-71, "加密数据为空"},
    {-72, "密码长度错误"},
    {-73, "未知异常"},
    {-74, "密码键盘未找到"},
    {-75, "操作被取消"},
    {-76, "密码键盘序列号错误"},
    {-77, "密码输入位数错误"},
    {-78, "按钮类型错误"},
    {-79, "信息为空"},
    {-80, "无法显示对话框，请检查显示设置！"},
    {1, "读卡器通讯超时"},
    {-1000, "加载密码键盘驱动失败"},
    {-993, "获取Keyboard_Open方法失败"},
    {-994, "获取Keyboard_Close方法失败"},
    {-995, "获取Keyboard_GetVer方法失败"},
    {-996, "获取Keyboard_DisPlayStr方法失败"},
    {-997, "获取Keyboard_ClearLCD方法失败"},
    {-998, "获取Keyboard_GetPassword方法失败"},
    {-999, "获取Keyboard_CancelInputting方法失败"},
    {-992, "注册表内KeyBoardName项为空"},
    {-991, "加密失败"},
    {-5, "未知错误"},
    {2, "未知错误"},
    {-1001, "未知错误"},
};

}  // namespace pin::testing
