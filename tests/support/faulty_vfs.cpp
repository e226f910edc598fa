/*
 * Places a thin layer between SQLite and its default file system so that a test can make a chosen
 * file operation fail. Once installed, new connections open their files through vfs_open, which
 * wraps the real file and hands SQLite a method table of its own. Opens, reads, writes, truncates,
 * syncs, size queries and shared-memory maps first ask injected() whether to fail; the other calls
 * go straight on. Install first, then arm, run the work and disarm. The count and the fault are
 * shared by all files and connections in the process.
 */
#include "support/faulty_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace kestrune::testing {
namespace {

// Fields are atomic because connections on several threads may pass through here at once.
struct FaultState {
  std::atomic<bool> armed{false};
  std::atomic<std::uint64_t> calls{0};
  std::atomic<std::uint64_t> fail_at{0};
  std::atomic<int> error{0};
  std::atomic<bool> persistent{false};
  std::atomic<bool> hit{false};
};

FaultState state;
sqlite3_vfs* real_vfs = nullptr;
// SQLite keeps a pointer to this object after registration, so it needs static lifetime.
sqlite3_vfs faulty_vfs{};

// The error this call returns, or SQLITE_OK to pass it through.
int injected() {
  if (!state.armed.load()) {
    return SQLITE_OK;
  }
  // fetch_add returns the old value, so numbering starts at 1. With fail_at 3, calls 1 and 2 pass,
  // 3 fails and 4 passes again, unless the fault is persistent, when 4 and later fail too. A
  // fail_at of 0 matches no call by itself, but with persistent set it fails them all.
  const auto number = state.calls.fetch_add(1) + 1;
  const auto fail_at = state.fail_at.load();
  if (number == fail_at || (number > fail_at && state.persistent.load())) {
    state.hit.store(true);
    return state.error.load();
  }
  return SQLITE_OK;
}

// Our file, with the real file's own structure right behind it.
struct FaultyFile {
  // Must stay the first member: SQLite passes a pointer to it, which real_of casts back to
  // FaultyFile.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultyFile*>(file)->real; }

// Closing is neither counted nor failed, so the real file is released even while a fault is armed.
int file_close(sqlite3_file* file) { return real_of(file)->pMethods->xClose(real_of(file)); }

int file_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  if (const int error = injected()) {
    return error;
  }
  return real_of(file)->pMethods->xRead(real_of(file), out, amount, offset);
}

int file_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  // The error comes back before the real write, so a failed write changes nothing on disk.
  if (const int error = injected()) {
    return error;
  }
  return real_of(file)->pMethods->xWrite(real_of(file), data, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int error = injected()) {
    return error;
  }
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}

int file_sync(sqlite3_file* file, int flags) {
  if (const int error = injected()) {
    return error;
  }
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int error = injected()) {
    return error;
  }
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}

// Locks are passed through: SQLite treats their failures as contention, which the lock tests cover.
int file_lock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xLock(real_of(file), level); }
int file_unlock(sqlite3_file* file, int level) { return real_of(file)->pMethods->xUnlock(real_of(file), level); }
int file_check_reserved(sqlite3_file* file, int* out) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int file_control(sqlite3_file* file, int op, void* arg) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}
int file_sector_size(sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); }
int file_device_flags(sqlite3_file* file) {
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}

int file_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  if (const int error = injected()) {
    return error;
  }
  return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, out);
}
// Shared-memory locks pass through uncounted, like the file locks above.
int file_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags);
}
void file_shm_barrier(sqlite3_file* file) { real_of(file)->pMethods->xShmBarrier(real_of(file)); }
int file_shm_unmap(sqlite3_file* file, int delete_flag) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}
// Memory-mapped reads are off (no xFetch): every page goes through xRead, where the faults are.
int file_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
int file_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// The leading 3 is the structure version, which tells SQLite that the shared-memory and fetch
// entries are present; the entries are positional and must keep this order.
const sqlite3_io_methods faulty_methods{
    3,           file_close,        file_read,         file_write,      file_truncate,   file_sync,
    file_size,   file_lock,         file_unlock,       file_check_reserved, file_control, file_sector_size,
    file_device_flags, file_shm_map, file_shm_lock,   file_shm_barrier, file_shm_unmap, file_fetch,
    file_unfetch,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* faulty = reinterpret_cast<FaultyFile*>(file);
  // SQLite calls xClose after a failed open when pMethods is set. Leaving it null on an injected
  // error keeps it from closing a real file that was never opened.
  faulty->base.pMethods = nullptr;
  // The real structure starts sizeof(FaultyFile) bytes in, in the extra room that szOsFile asks
  // for at installation.
  faulty->real = reinterpret_cast<sqlite3_file*>(faulty + 1);
  if (const int error = injected()) {
    return error;
  }
  const int opened = real_vfs->xOpen(real_vfs, name, faulty->real, flags, out_flags);
  // Tests the real pMethods rather than the result, since a failed open may still leave a file
  // that needs closing.
  if (faulty->real->pMethods != nullptr) {
    faulty->base.pMethods = &faulty_methods;
  }
  return opened;
}

}  // namespace

void install_faulty_vfs() {
  static std::once_flag once;
  // If the body throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    // Registers the built-in file systems, so that the lookup of the default can find one.
    sqlite3_initialize();
    real_vfs = sqlite3_vfs_find(nullptr);
    if (real_vfs == nullptr) {
      throw std::runtime_error("no default SQLite file system");
    }
    // The copy keeps the real entries for deletes, access checks and the rest; only opening is
    // replaced.
    faulty_vfs = *real_vfs;
    faulty_vfs.zName = "kestrune-faulty";
    faulty_vfs.szOsFile = static_cast<int>(sizeof(FaultyFile)) + real_vfs->szOsFile;
    faulty_vfs.pNext = nullptr;
    faulty_vfs.xOpen = vfs_open;
    // Becoming the default affects connections opened from now on; those already open keep their
    // file system.
    if (sqlite3_vfs_register(&faulty_vfs, /*makeDflt=*/1) != SQLITE_OK) {
      throw std::runtime_error("the faulty SQLite file system could not be registered");
    }
  });
}

void arm_file_fault(FileFault fault) {
  // Disarmed first and armed last, so calls that begin while the fields change pass through
  // uncounted instead of meeting a half-set fault.
  state.armed.store(false);
  state.calls.store(0);
  state.fail_at.store(fault.fail_at);
  state.error.store(fault.error);
  state.persistent.store(fault.persistent);
  state.hit.store(false);
  state.armed.store(true);
}

// The count includes calls that failed. Arming with fail_at 0 and no persistence gives a dry run:
// if it returns 12, the same work can be repeated with fail_at 1 to 12.
std::uint64_t disarm_file_fault() {
  state.armed.store(false);
  return state.calls.load();
}

// Stays true after disarming, until the next arm_file_fault clears it.
bool file_fault_hit() { return state.hit.load(); }

}  // namespace kestrune::testing
