#pragma once
// The bytes a file held where its reader put a replacement character (U+FFFD)
// because its encoding does not read them: by the character's place (in a text, or
// from the start of a part of one), in order. Written back as they were.

#include <QByteArray>
#include <QtGlobal>
#include <utility>
#include <vector>

namespace kit {

using CharacterBytes = std::vector<std::pair<qsizetype, QByteArray>>;

} // namespace kit
