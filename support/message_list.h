#pragma once
// Appending one message to an operation's message list. The lists are the
// Slice sequences StatInfoSeq of the service modules: records with `level`
// (2 error, 1 warning, 0 information), `code` (short in some modules, int in
// others) and wide `text`. Written once over any such sequence.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

template <class Seq>
void AddStatInfo(const std::wstring& text, Seq& list, short level, short code) {
  typename Seq::value_type info;
  info.text = text;
  info.level = level;
  // An int code takes the 16-bit code with its sign.
  info.code = static_cast<decltype(info.code)>(code);
  list.push_back(info);
}

template <class Seq>
void AddError(short code, const std::wstring& text, Seq& list) {
  AddStatInfo(text, list, 2, code);
}

template <class Seq>
void AddWarning(short code, const std::wstring& text, Seq& list) {
  AddStatInfo(text, list, 1, code);
}

// Information entries exist only in the lists with a short code.
template <class Seq>
void AddInfo(short code, const std::wstring& text, Seq& list) {
  static_assert(std::is_same_v<std::decay_t<decltype(std::declval<typename Seq::value_type&>().code)>, short>,
                "AddInfo is offered only for message lists with a short code");
  AddStatInfo(text, list, 0, code);
}

// Replaces `dest` with the records of `src` in the destination's form: the
// code cut to its low 16 bits; a list without information entries takes
// them as warnings; records of other levels are dropped.
template <class Dest, class Src>
void CopyStatInfos(Dest& dest, const Src& src) {
  dest.clear();
  using DestCode = std::decay_t<decltype(std::declval<typename Dest::value_type&>().code)>;
  for (const auto& info : src) {
    const short code = static_cast<short>(static_cast<std::uint16_t>(info.code & 0xFFFF));
    if (info.level == 2) {
      AddError(code, info.text, dest);
    } else if (info.level == 1) {
      AddWarning(code, info.text, dest);
    } else if (info.level == 0) {
      if constexpr (std::is_same_v<DestCode, short>)
        AddInfo(code, info.text, dest);
      else
        AddWarning(code, info.text, dest);
    }
  }
}
