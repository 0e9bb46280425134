#pragma once
// File-system work on a cluster's folders: paths compared as they really are, names that may
// not be written, folders and owners, durable writes and flushes. Errors are platform::fs::Error
// naming the path and the system's reason.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/pg_cluster.h"

namespace platform::fs {

std::string WithoutTrailingSlash(std::string path);
// True when path is root or lies below it (both absolute, normalised).
bool IsUnder(const std::string& path, const std::string& root);
// folder + "/" + name, without doubling the slash of "/".
std::string Join(const std::string& folder, const std::string& name);
// The path with every symbolic link and "." or ".." resolved; for a path that does not exist
// (yet), its deepest existing folder is resolved and the rest appended.
std::string RealPath(const std::string& path);

// The system folder path is or lies in, which a restore must never make or fill: the root, the
// system's own folders (below /var only /var/lib/postgresql is the cluster's), the top-level
// folders themselves, other accounts' home folders, and the hidden folders (shell start files,
// keys) of ownerUid's home; empty when none. path is absolute and normalised.
std::string SystemFolderOf(const std::string& path, unsigned ownerUid);

// Why a stored archive name may not be unpacked (in Ukrainian), or empty when it may.
std::string UnsafeName(const std::string& stored);
// A symbolic link on the way from root down to path (path itself excluded) would carry a write
// elsewhere. A component that does not exist yet is no link; any other lstat failure throws.
bool PassesThroughLink(const std::string& path, const std::string& root);

// Owner and mode; the owner only when running as root (the owner writes its files already).
void ApplyOwner(const std::string& path, const platform::pg::Owner& owner, mode_t mode);
// Creates the folders below root down to folder, owned by owner, mode 0700.
void MakeFolders(const std::string& folder, const std::string& root, const platform::pg::Owner& owner);

// contents at path, whole or not at all (ReplaceFile): the new file gets mode and (as root) owner.
void WriteDurably(const std::string& path, const std::string& contents, const platform::pg::Owner& owner,
                  mode_t mode);

}  // namespace platform::fs
