#pragma once
// The index builder: marks every message of a mailbox folder with its kind
// ("X-AntiSpam-Status: " 0 genuine, 1 spam) and copies the messages whose
// kind is new into the index folders the filter service learns from.
#include <string>

namespace core {

// Configuration folder + "..\Spam\Index\", ending in "\".
std::string SpamIndexFolder();

// Marks and copies the ".tmp" and ".imap" messages of folder (ending in
// "\"); answers how many were marked. A message is never lost: it is
// rewritten into a temporary beside it and moved over itself, after its
// index copy is in place, so a failure (held open, read-only, a read or
// write error, a kill) leaves it byte for byte and the run goes on, and a
// marked message always has its copy. A message another process deletes or
// changes meanwhile is left as that process left it, and so is an older
// index copy of the same name (writers are refused from the status check to
// the end of the rewrite). A status that is no whole number, or a header
// block that no empty line ends, leaves that message as it is. Temporaries
// that killed runs left in the folder go, and with them those in the index
// folders.
int IndexSpamFolder(const std::string& folder, bool isSpam);

// Test seam: the write step number step (counted from this call: creating
// the two temporaries, each write into them, then for each flush, stamp and
// attributes, and the two renames) fails; 0 fails none.
void FailSpamIndexWriteStep(int step);
// Test seam: hook runs with the message's path once the rewrite has read the
// message, while the message is still held open; null runs none.
void SetSpamIndexReadHook(void (*hook)(const std::string& file));

}  // namespace core
