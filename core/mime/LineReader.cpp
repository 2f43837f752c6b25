/*
 * Reads lines from a ByteSource through one block-sized buffer, ending each line at CR, LF or
 * CRLF. A CR at a block's end sets skipLineFeed_, so an LF that opens the next block is dropped on
 * the next call. Lines inside one block are handed out as views into the buffer; lines crossing
 * blocks are gathered in assembled_. Both stay valid only until the next read. ReadPieceView
 * returns a line in pieces of at most limit characters and sets ended_ on its last piece.
 * ReadLineView cuts a line at limit, drops the rest and sets cut_. Buffered and Consume let a
 * caller work on the buffer directly.
 */
#include "core/mime/LineReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
  std::size_t count = std::min(size, data_.size());
  // A chunk_ of zero means reads are not capped.
  if (chunk_ != 0) count = std::min(count, chunk_);
  if (count != 0) std::memcpy(buffer, data_.data(), count);
  data_.remove_prefix(count);
  return count;
}

bool StringSink::Write(std::string_view bytes) {
  text_.append(bytes);
  return true;
}

bool HeaderBudget::Take(std::size_t length) {
  // Each line costs its length plus 2 for CRLF. Once a take is refused, every later one is too.
  // Subtracting from the limit cannot wrap, because characters_ never passes HeaderTextLimit.
  if (spent_ || lines_ >= HeaderLineLimit || length + 2 > HeaderTextLimit - characters_) {
    spent_ = true;
    return false;
  }
  ++lines_;
  characters_ += length + 2;
  return true;
}

void AppendToHeader(std::string& header, std::string_view line) {
  // The header grows to at most HeaderLineBound characters, and later text is dropped.
  if (header.size() < HeaderLineBound) header.append(line.substr(0, HeaderLineBound - header.size()));
}

// Sixteen bytes at a time where the processor has SSE2, else eight: the C
// runtime's memchr is a byte loop on some platforms, and a line would need
// two searches with it.
const char* FindLineEnd(const char* begin, std::size_t n) {
  const char* p = begin;
  const char* const end = begin + n;
#if defined(__SSE2__)
  const __m128i lineFeeds = _mm_set1_epi8('\n'), returns = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, returns)));
    // The lowest set bit of the mask is the first CR or LF among the 16 bytes.
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#else
  constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
  constexpr std::uint64_t LineFeeds = Ones * '\n', Returns = Ones * '\r';
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t a = word ^ LineFeeds, b = word ^ Returns;
    // Non-zero exactly when some byte of a or of b is zero.
    if ((((a - Ones) & ~a) | ((b - Ones) & ~b)) & Highs) break;
  }
#endif
  // Scans the bytes the wide loop left, and after a break finds which byte of the eight words
  // matched.
  for (; p < end; ++p)
    if (*p == '\r' || *p == '\n') return p;
  return nullptr;
}

LineReader::LineReader(ByteSource& source) : source_(source), buffer_(BlockSize) {}

// atEnd_ is sticky, so the source is not asked again after it returned nothing.
bool LineReader::Fill() {
  if (atEnd_) return false;
  const std::size_t count = source_.Read(buffer_.data(), buffer_.size());
  if (count == 0) {
    atEnd_ = true;
    return false;
  }
  position_ = 0;
  filled_ = std::min(count, buffer_.size());
  return true;
}

bool LineReader::ReadPieceView(std::string_view& piece, std::size_t limit) {
  // A limit of zero would hand out empty pieces forever; one byte per piece keeps the reader
  // moving.
  if (limit == 0) limit = 1;
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if ((position_ < filled_ || Fill()) && buffer_[position_] == '\n') ++position_;
  }
  // A piece that lies in one block is handed out in place; one that crosses
  // a block edge is gathered here.
  assembled_.clear();
  bool gathered = false;
  const auto take = [&](const char* begin, std::size_t length) {
    if (gathered) {
      assembled_.append(begin, length);
      piece = assembled_;
    } else {
      piece = std::string_view(begin, length);
    }
  };
  for (bool consumed = false;; consumed = true) {
    if (position_ == filled_ && !Fill()) {
      ended_ = true;
      piece = assembled_;
      // A pass that found nothing at all returns false; after gathering, the gathered rest is the
      // last piece.
      return consumed;
    }
    const char* begin = buffer_.data() + position_;
    const std::size_t scan = std::min(filled_ - position_, limit - assembled_.size());
    const char* end = FindLineEnd(begin, scan);
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - begin) : scan;
    position_ += length;
    if (end != nullptr) {
      skipLineFeed_ = *end == '\r';
      ++position_;
      ended_ = true;
      take(begin, length);
      return true;
    }
    if (assembled_.size() + length < limit) {
      // The block ended first: the piece goes on in the next one.
      assembled_.append(begin, length);
      gathered = true;
      continue;
    }
    // A piece of exactly limit characters; the line may still end right here.
    if (position_ == filled_) {
      assembled_.append(begin, length);
      gathered = true;
      piece = assembled_;
      if (!Fill()) {
        ended_ = true;
        return true;
      }
    } else {
      take(begin, length);
    }
    // A terminator right after a full piece is used up here, so the next call does not return an
    // empty piece.
    ended_ = buffer_[position_] == '\r' || buffer_[position_] == '\n';
    if (ended_) {
      skipLineFeed_ = buffer_[position_] == '\r';
      ++position_;
    }
    return true;
  }
}

bool LineReader::ReadPiece(std::string& piece, std::size_t limit) {
  std::string_view view;
  const bool read = ReadPieceView(view, limit);
  piece.assign(view);
  return read;
}

bool LineReader::ReadLineView(std::string_view& line, std::size_t limit) {
  cut_ = false;
  ended_ = true;
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if ((position_ < filled_ || Fill()) && buffer_[position_] == '\n') ++position_;
  }
  // False only when no bytes are left at all.
  if (position_ == filled_ && !Fill()) return false;
  const char* begin = buffer_.data() + position_;
  std::size_t available = filled_ - position_;
  const char* end = FindLineEnd(begin, available);
  if (end != nullptr) {
    std::size_t length = static_cast<std::size_t>(end - begin);
    skipLineFeed_ = *end == '\r';
    position_ += length + 1;
    if (length > limit) {
      length = limit;
      cut_ = true;
    }
    line = std::string_view(begin, length);
    return true;
  }
  // The line goes on in the next block: the kept part is gathered.
  assembled_.assign(begin, std::min(available, limit));
  // total counts the whole line, kept or not, so cut_ shows whether anything was dropped: a
  // 25-character line with limit 10 keeps 10 and sets cut_.
  std::size_t total = available;
  position_ = filled_;
  while (Fill()) {
    begin = buffer_.data();
    available = filled_;
    end = FindLineEnd(begin, available);
    const std::size_t take = end != nullptr ? static_cast<std::size_t>(end - begin) : available;
    if (assembled_.size() < limit) assembled_.append(begin, std::min(take, limit - assembled_.size()));
    total += take;
    if (end != nullptr) {
      skipLineFeed_ = *end == '\r';
      position_ = take + 1;
      break;
    }
    position_ = filled_;
  }
  cut_ = total > limit;
  line = assembled_;
  return true;
}

bool LineReader::ReadLine(std::string& line, std::size_t limit) {
  std::string_view view;
  if (!ReadLineView(view, limit)) {
    // At the end, the caller's string is cleared as well as false returned.
    line.clear();
    return false;
  }
  line.assign(view);
  return true;
}

std::string_view LineReader::Buffered() {
  if (skipLineFeed_) {
    // Whether a LF belongs to the last line is known only once it is there.
    if (position_ == filled_) return {};
    skipLineFeed_ = false;
    if (buffer_[position_] == '\n') ++position_;
  }
  // Only what is left of the current block; nothing is refilled here.
  return std::string_view(buffer_.data() + position_, filled_ - position_);
}

void LineReader::Consume(std::size_t count) {
  position_ += std::min(count, filled_ - position_);
  // Consumed bytes that end in CR make a following LF part of that line end.
  skipLineFeed_ = count != 0 && buffer_[position_ - 1] == '\r';
  cut_ = false;
  ended_ = true;
}

void LineReader::SkipBytes(std::size_t count) {
  // Stops early when the source runs out.
  while (count != 0 && (position_ < filled_ || Fill())) {
    const std::size_t step = std::min(count, filled_ - position_);
    position_ += step;
    count -= step;
  }
}

// Drains the source, so later reads return false.
void LineReader::SkipToEnd() {
  position_ = filled_;
  while (Fill())
    position_ = filled_;
  skipLineFeed_ = false;
  ended_ = true;
}

}  // namespace core
