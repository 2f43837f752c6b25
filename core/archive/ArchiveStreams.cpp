/*
 * Moves entry data between callbacks and zlib, writes one entry into an archive output, and
 * restores entries into a sink. Deflater and Inflater each hold one z_stream and two chunk
 * buffers, set up on the first Run and reset on later ones, so one EntryWriter or one restore loop
 * reuses them for every entry. EntryWriter::Write checks the limits, calls WriteFrom, and cuts the
 * output back to the entry's start on anything but Written. RestoreEntries reads the archive
 * header, then each entry head, passes the data to the inflater or a raw copy loop, and seeks to
 * the next entry using the head's offset and length.
 */
#include "core/archive/ArchiveStreams.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/util/LittleEndian.h"

namespace core {

namespace {

constexpr uInt kChunk = static_cast<uInt>(kArchiveChunkSize);

// Counts size into produced before writing, so a chunk that would cross the cap is never written:
// with cap 100, produced 90 and size 20, produced becomes 110 and TooLarge returns. An empty chunk
// never reaches the write callback.
StreamResult Emit(const WriteCallback& write, const std::uint8_t* data, std::size_t size, std::uint64_t cap,
                  std::uint64_t& produced) {
  if (size == 0) return StreamResult::Ok;
  produced += size;
  if (produced > cap) return StreamResult::TooLarge;
  return write(data, size) ? StreamResult::Ok : StreamResult::WriteFailed;
}

}  // namespace

// The zlib state is set up once and reset for every further stream: setting
// it up allocates several blocks, costly per file where there are thousands.
struct Deflater::State {
  z_stream stream{};
  bool ready = false;
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kChunk);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kChunk);
  ~State() {
    if (ready) deflateEnd(&stream);
  }
};

Deflater::Deflater() : state_(std::make_unique<State>()) {}
Deflater::~Deflater() = default;

StreamResult Deflater::Run(const ReadCallback& read, std::uint64_t limit, const WriteCallback& write,
                           std::uint64_t outputCap, std::uint64_t& consumed, std::uint64_t& produced) {
  consumed = 0;
  produced = 0;
  z_stream& z = state_->stream;
  if (state_->ready) {
    if (deflateReset(&z) != Z_OK) return StreamResult::NoMemory;
  } else {
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return StreamResult::NoMemory;
    state_->ready = true;
  }
  std::uint8_t* in = state_->in.data();
  std::uint8_t* out = state_->out.data();
  bool inputEnded = false;
  for (;;) {
    if (z.avail_in == 0 && !inputEnded) {
      // Reads never go past limit. With limit 0, want is 0, got is 0 and input ends at once, so
      // deflate finishes an empty stream.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - consumed));
      const std::int64_t got = want > 0 ? read(in, want) : 0;
      if (got < 0) return StreamResult::ReadFailed;
      consumed += static_cast<std::uint64_t>(got);
      z.next_in = in;
      z.avail_in = static_cast<uInt>(got);
      // Input ends when read answers 0 or limit bytes are taken. From then on every pass calls
      // deflate with Z_FINISH until it reports Z_STREAM_END, emitting each chunk as it fills.
      inputEnded = got == 0 || consumed == limit;
    }
    z.next_out = out;
    z.avail_out = kChunk;
    // With Z_NO_FLUSH, deflate may take all the input and give no output. The loop then refills,
    // and a pass without progress is not treated as an error.
    const int rc = deflate(&z, inputEnded ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) return StreamResult::BadData;
    const StreamResult emitted = Emit(write, out, kChunk - z.avail_out, outputCap, produced);
    if (emitted != StreamResult::Ok) return emitted;
    if (rc == Z_STREAM_END) return StreamResult::Ok;
  }
}

struct Inflater::State {
  z_stream stream{};
  bool ready = false;
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kChunk);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kChunk);
  ~State() {
    if (ready) inflateEnd(&stream);
  }
};

Inflater::Inflater() : state_(std::make_unique<State>()) {}
Inflater::~Inflater() = default;

StreamResult Inflater::Run(const ReadCallback& read, std::uint64_t inputLength, const WriteCallback& write,
                           std::uint64_t outputCap) {
  z_stream& z = state_->stream;
  if (state_->ready) {
    if (inflateReset(&z) != Z_OK) return StreamResult::NoMemory;
  } else {
    if (inflateInit(&z) != Z_OK) return StreamResult::NoMemory;
    state_->ready = true;
  }
  // A stream left unfinished before must not lend its input to this one.
  z.avail_in = 0;
  std::uint8_t* in = state_->in.data();
  std::uint8_t* out = state_->out.data();
  std::uint64_t remaining = inputLength;
  std::uint64_t produced = 0;
  for (;;) {
    if (z.avail_in == 0 && remaining > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, remaining));
      const std::int64_t got = read(in, want);
      if (got < 0) return StreamResult::ReadFailed;
      // A source that ends early sets remaining to 0. If inflate cannot then finish, the check
      // below answers Unfinished.
      remaining = got == 0 ? 0 : remaining - static_cast<std::uint64_t>(got);
      z.next_in = in;
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = out;
    z.avail_out = kChunk;
    // Reads are bounded by inputLength, and inflate stops at the stream's end. Bytes left unused
    // in the buffer after the end are dropped by the reset at the next Run.
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) return StreamResult::BadData;
    if (rc == Z_MEM_ERROR) return StreamResult::NoMemory;
    const StreamResult emitted = Emit(write, out, kChunk - z.avail_out, outputCap, produced);
    if (emitted != StreamResult::Ok) return emitted;
    if (rc == Z_STREAM_END) return StreamResult::Ok;
    // Room left for output and no input left: the stream cannot end.
    if (z.avail_in == 0 && remaining == 0 && z.avail_out != 0) return StreamResult::Unfinished;
  }
}

EntryWrite EntryWriter::Write(ArchiveOutput& output, std::string_view name, bool compressed, std::uint64_t size,
                              const ReadCallback& read) {
  // Limits are checked before anything is written, so a refused entry needs no cutback.
  if (name.empty() || name.size() > kMaxEntryNameLength || size > kMaxEntryBytes) return EntryWrite::LeftOut;
  const std::uint64_t start = output.Size();
  EntryWrite result = EntryWrite::LeftOut;
  // Any exception from a callback or from buffer growth leaves result at LeftOut, so the cutback
  // below removes the partial entry.
  try {
    result = WriteFrom(output, start, name, compressed, size, read);
  } catch (...) {
    // Out of memory: the entry goes, the archive stays whole.
  }
  // OutputFailed is cut back too. If the cutback itself fails, even a LeftOut entry answers
  // OutputFailed, so packing stops.
  if (result != EntryWrite::Written && !output.CutBack(start)) return EntryWrite::OutputFailed;
  return result;
}

// The entry at start, without cleaning up after a failure. The head and the
// data are gathered and written together while the data fits one chunk, so
// that a small file's entry is one write with its length known; a larger
// one streams, its length patched in afterwards where it was not known.
EntryWrite EntryWriter::WriteFrom(ArchiveOutput& output, std::uint64_t start, std::string_view name, bool compressed,
                                  std::uint64_t size, const ReadCallback& read) {
  // A compressed entry's head holds 0 as a placeholder for L. A raw entry's head holds the
  // declared size, which stays right unless the source shrinks.
  const std::string head = MakeEntryHead(name, compressed ? 0 : static_cast<std::uint32_t>(size));
  pending_.assign(head.begin(), head.end());
  bool streaming = false;
  const auto put = [&](const std::uint8_t* data, std::size_t count) {
    // Data is gathered behind the head while it fits one chunk. With C-10 bytes gathered and 20
    // more arriving, put switches to streaming, writes the head and gathered bytes, then appends
    // the 20.
    if (!streaming && pending_.size() - head.size() + count <= kArchiveChunkSize) {
      pending_.insert(pending_.end(), data, data + count);
      return true;
    }
    if (!streaming) {
      streaming = true;
      if (!output.Append(pending_.data(), pending_.size())) return false;
    }
    return output.Append(data, count);
  };

  std::uint64_t length = 0;
  if (compressed) {
    std::uint64_t consumed = 0;
    // Compressed output above kMaxEntryBytes gives TooLarge, and the entry is left out.
    const StreamResult result = deflater_.Run(read, size, put, kMaxEntryBytes, consumed, length);
    if (result == StreamResult::WriteFailed) return EntryWrite::OutputFailed;
    if (result != StreamResult::Ok) return EntryWrite::LeftOut;
  } else {
    buffer_.resize(kArchiveChunkSize);
    while (length < size) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size - length));
      const std::int64_t got = read(buffer_.data(), want);
      if (got < 0) return EntryWrite::LeftOut;
      if (got == 0) break;  // the file shrank since it was opened
      if (!put(buffer_.data(), static_cast<std::size_t>(got))) return EntryWrite::OutputFailed;
      length += static_cast<std::uint64_t>(got);
    }
  }
  // L is taken to sit after one leading byte and the name: for the name "a.txt" it is at offset 6.
  const std::uint64_t lengthOffset = 1 + name.size();
  if (!streaming) {
    // When the entry never streamed, L is set in the buffer and the whole entry goes out in one
    // append, so no patch is needed.
    StoreLE<std::uint32_t>(pending_.data() + lengthOffset, static_cast<std::uint32_t>(length));
    return output.Append(pending_.data(), pending_.size()) ? EntryWrite::Written : EntryWrite::OutputFailed;
  }
  // A raw entry whose source gave exactly size bytes already carries the right L from its head.
  if (!compressed && length == size) return EntryWrite::Written;
  std::uint8_t patched[4];
  StoreLE<std::uint32_t>(patched, static_cast<std::uint32_t>(length));
  // The patch goes to an absolute offset from the entry's start. FileOutput returns to the end
  // afterwards, so later appends stay in order.
  if (!output.Patch(start + lengthOffset, patched, sizeof patched)) return EntryWrite::OutputFailed;
  return EntryWrite::Written;
}

bool RestoreEntries(ArchiveInput& input, std::uint64_t start, RestoreSink& sink) {
  ArchiveHeader header;
  if (ReadArchiveHeader(input, start, header) != ArchiveRead::Ok) return false;
  const ReadCallback read = [&](std::uint8_t* data, std::size_t size) { return input.Read(data, size); };
  const WriteCallback write = [&](const std::uint8_t* data, std::size_t size) { return sink.Write(data, size); };
  Inflater inflater;
  std::vector<std::uint8_t> buffer;
  bool ok = true;
  for (;;) {
    EntryHead head;
    const ArchiveRead status = ReadEntryHead(input, header.version, head);
    if (status == ArchiveRead::End) break;
    // A head that fails to read leaves the next entry's position unknown, so the whole restore
    // ends here.
    if (status != ArchiveRead::Ok) return false;

    std::string path;
    // A refused name marks the result false, but the loop still skips the entry's data by the seek
    // below.
    if (!CheckEntryName(head.name, sink.BaseLength(), path)) {
      ok = false;
    } else if (sink.Wants(path)) {
      if (!sink.Begin(path)) {
        ok = false;
      } else {
        StreamResult result = StreamResult::Ok;
        // The archive header, not the entry, decides between inflating and copying raw, for every
        // entry.
        if (header.compressed) {
          // L = 0 is what the writer once stored for an empty file.
          if (head.length > 0) result = inflater.Run(read, head.length, write);
        } else {
          buffer.resize(kArchiveChunkSize);
          for (std::uint64_t left = head.length; left > 0 && result == StreamResult::Ok;) {
            const std::int64_t got =
                input.Read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
            // A read of 0 before left reaches 0 means the archive ends inside the entry.
            if (got <= 0) {
              result = got < 0 ? StreamResult::ReadFailed : StreamResult::Unfinished;
            } else if (!sink.Write(buffer.data(), static_cast<std::size_t>(got))) {
              result = StreamResult::WriteFailed;
            } else {
              left -= static_cast<std::uint64_t>(got);
            }
          }
        }
        // Abort discards the partial file. A failed Commit also counts as a failure, but the loop
        // goes on.
        if (result != StreamResult::Ok) {
          sink.Abort();
          ok = false;
        } else if (!sink.Commit()) {
          ok = false;
        }
      }
    }
    // The seek uses the head's offset and length, not where reading stopped, because the inflater
    // may stop early and a passed-over entry is never read. This puts every entry on its recorded
    // boundary.
    if (!input.Seek(head.dataOffset + head.length)) return false;
  }
  return ok;
}

}  // namespace core
