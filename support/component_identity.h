#pragma once
// The settlement component as the registry store and an installation name
// it: the ProgID a HIS creates it by, and the file of its server library in
// a version's folder. Its registration writes them; an update, and the
// repair of one that was cut off, find the installed version by them.
namespace support {

inline constexpr char kComponentProgId[] = "TuvakRx.Pharmecy";
inline constexpr char kComponentLibrary[] = "libTuvakRx.so";

}  // namespace support
