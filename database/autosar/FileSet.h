#pragma once
// The files of one AUTOSAR import: the source alone (policy 1) or every
// regular file of its folder whose extension is "arxml" in any letter case.
#include <string>
#include <vector>

namespace kelvornar {

using FileList = std::vector<std::string>;

// Replaces `list` with the file set of `sourcePath` under `policy`. Folder
// entries come sorted byte-wise, so the set does not depend on the order
// the file system lists them in.
void BuildFileSet(const std::string& sourcePath, FileList& list, unsigned policy);

// Appends the regular files of `folder` (names only, sorted byte-wise);
// nothing when it cannot be opened.
void ListRegularFiles(const std::string& folder, FileList& list);
// Removes the names without that extension, keeping the order.
void KeepExtension(const std::string& extension, FileList& list);
// The text after the last '.' equals `extension`, ignoring letter case.
bool HasExtension(const std::string& name, const std::string& extension);
// Every name becomes folder + separator + name.
void PrefixFolder(const std::string& folder, FileList& list, char separator);

}  // namespace kelvornar
