#pragma once
// Where the parts of a PE image (Windows) that run lie, as the self-check covers them: what
// stripping it, and signing it, leave as they are.
//  - the optional header from its start to SizeOfImage, and from Subsystem to its data
//    directories (SizeOfImage, SizeOfHeaders and the CheckSum field change with strip and with
//    signing);
//  - its data directories but the certificate table's (signing) and the debug data's;
//  - for each section but the debug data: its header but its file position (strip moves the
//    sections when it shortens the section table), and its bytes up to the size it has in
//    memory (the padding to the file alignment is not loaded).
// The file header (the symbol table's place, a link time, the flags strip sets), the symbol
// table, the debug sections and the certificate appended by signing are not part of it.

#include <cstddef>
#include <span>

#include "selfcheck/elf_layout.h"

namespace twin {

/// Reads the layout of a PE image (PE32+ or PE32) of `fileSize` bytes from `head`, which must
/// hold its headers and section table. False when it is no such image: no PE signature, an
/// optional header of another kind or cut short, a section table beyond `head`, a section
/// beyond the file, no section to cover or more than MaxLoadedSegments.
bool ReadPeLayout(std::span<const unsigned char> head, std::size_t fileSize, ProgramLayout& layout);

}  // namespace twin
