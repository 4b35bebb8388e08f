// Compressed answer bodies through the gzip inflater, as the client feeds it: the input's first byte sets the
// sizes of the pieces given and of the room to inflate into; the rest is the body. The inflater never writes past
// its room, is stopped by a cap on the inflated bytes as the readers stop it, gives the same bytes however the body
// is split, and once broken stays broken. The same rest, compressed by zlib's own deflater, inflates to itself.
#include <zlib.h>

#include <algorithm>
#include <string>

#include "fuzz_check.hpp"
#include "kube/inflate.hpp"

using qm::fuzz::require;

namespace {

constexpr std::size_t kCap = 4 << 20;  // inflated bytes taken before a reader would stop with its cap's text

struct Outcome {
  std::string inflated;
  bool ok = false;      // inflated and finished without a failure
  bool capped = false;  // stopped at the cap
};

Outcome inflate_in_pieces(std::string_view body, std::size_t piece, std::size_t room) {
  qm::kube::GzipInflater inflater;
  Outcome out;
  std::string buffer(room, '\0');
  auto drain = [&]() -> bool {
    for (;;) {
      auto made = inflater.inflate(buffer.data(), room);
      if (!made) {
        require(!inflater.inflate(buffer.data(), room), "a broken inflater stays broken");
        require(!inflater.finish(), "a broken body never finishes well");
        return false;
      }
      require(*made <= room, "never more than the room given");
      if (*made == 0) return true;
      out.inflated.append(buffer.data(), *made);
      if (out.inflated.size() > kCap) {
        out.capped = true;
        return false;
      }
    }
  };
  for (std::size_t at = 0; at < body.size(); at += piece) {
    inflater.give(body.substr(at, piece));
    if (!drain()) return out;
  }
  if (!drain()) return out;
  out.ok = inflater.finish().has_value();
  return out;
}

std::string deflated(std::string_view data) {
  z_stream z{};
  require(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "zlib's deflater starts");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  require(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib's deflater finishes");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + (data[0] & 0x0f) * 97;
  const std::size_t room = 1 + (data[0] >> 4) * 4099;
  const std::string_view body = qm::fuzz::input_text(data + 1, size - 1);

  const Outcome split = inflate_in_pieces(body, piece, room);
  const Outcome whole = inflate_in_pieces(body, std::max<std::size_t>(body.size(), 1), 64 * 1024);
  require(split.ok == whole.ok, "a body reads well or not whatever its split");
  if (split.ok && whole.ok) require(split.inflated == whole.inflated, "the same bytes whatever the split");

  const Outcome round_trip = inflate_in_pieces(deflated(body), piece, room);
  require(round_trip.ok && round_trip.inflated == body, "zlib's compression of the body inflates to the body");
  return 0;
}
