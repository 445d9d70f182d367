// Writes the benchmark's download folders under a bench folder:
//
//   generate <bench-folder> [data-set ...]
//
// Every data set is a root folder of batch folders in the gauge's own format
// (CR LF lines; header.txt, statistics.txt, readings.txt). The contents come
// from a fixed seed through a PRNG of our own and integer arithmetic only,
// so every machine writes the same bytes. A data set whose stamp file
// (<bench-folder>/<data-set>.stamp) matches its parameters is left alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bumped whenever the written contents change, so old data sets are redone.
constexpr int kGeneratorVersion = 1;

// ---- deterministic randomness ---------------------------------------------

// splitmix64: tiny, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi]; the modulo bias is irrelevant here.
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool one_in(int n) { return next() % static_cast<std::uint64_t>(n) == 0; }

 private:
  std::uint64_t state_;
};

std::uint64_t seed_of(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

// ---- text helpers -----------------------------------------------------------

// Appends a fixed-point number `value` / 10^decimals, e.g. (1234, 1) -> 123.4.
void put_fixed(std::string& out, std::int64_t value, int decimals) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  out += std::to_string(value / scale);
  if (decimals > 0) {
    std::string frac = std::to_string(value % scale);
    out += '.';
    out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
    out += frac;
  }
}

// Seconds since 1970-01-01 (a time after it) to "YYYY-MM-DD HH:MM:SS".
void put_timestamp(std::string& out, std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Days to civil date (H. Hinnant's algorithm).
  days += 719468;
  const std::int64_t era = days / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const auto digits = [&out](std::int64_t value, int width) {
    char text[8];
    for (int i = width - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    out.append(text, static_cast<std::size_t>(width));
  };
  digits(year, 4);
  out += '-';
  digits(month, 2);
  out += '-';
  digits(day, 2);
  out += ' ';
  digits(rest / 3600, 2);
  out += ':';
  digits(rest / 60 % 60, 2);
  out += ':';
  digits(rest % 60, 2);
}

// "set_no,index,timestamp" of a readings line.
void put_line_start(std::string& line, std::size_t set, int index, std::int64_t now) {
  line += std::to_string(set);
  line += ',';
  line += std::to_string(index);
  line += ',';
  put_timestamp(line, now);
}

constexpr std::int64_t kEpoch2026 = 1767225600;  // 2026-01-01 00:00:00

class Output {
 public:
  explicit Output(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::fprintf(stderr, "generate: cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }
  ~Output() {
    flush();
    if (std::fclose(file_) != 0) {
      std::fprintf(stderr, "generate: write failed\n");
      std::exit(1);
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string& line() { return buffer_; }
  // Ends the current line with CR LF; writes out in large pieces.
  void end_line() {
    buffer_ += "\r\n";
    if (buffer_.size() >= (1u << 20)) flush();
  }

 private:
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      std::fprintf(stderr, "generate: write failed\n");
      std::exit(1);
    }
    buffer_.clear();
  }
  std::FILE* file_;
  std::string buffer_;
};

void header_line(Output& out, std::string_view key, std::string_view value) {
  out.line() += key;
  out.line() += ": ";
  out.line() += value;
  out.end_line();
}

// ---- batch description ------------------------------------------------------

enum class Family { kCoating, kWal, kEnvironmental, kMultiLayer };

const char* family_name(Family family) {
  switch (family) {
    case Family::kCoating: return "coating";
    case Family::kWal: return "wal";
    case Family::kEnvironmental: return "env";
    case Family::kMultiLayer: return "multilayer";
  }
  return "?";
}

struct Batch {
  std::string name;
  Family family;
  std::vector<int> set_sizes;  // readings per set, set 0 first
  bool pa2 = false;
  bool no_values = false;  // environmental: readings without value columns
  bool short_lines = false;  // coating: readings lines of "0" alone
};

// Per-set statistics in the batch's fixed-point scale.
struct SetStats {
  std::int64_t count = 0, min = 0, max = 0, sum = 0;
  std::int64_t sum_sq = 0;  // of values in fixed-point units
  void add(std::int64_t v) {
    if (count == 0 || v < min) min = v;
    if (count == 0 || v > max) max = v;
    ++count;
    sum += v;
    sum_sq += v * v;
  }
};

// mean and sample standard deviation with two decimals, from values with
// `decimals` decimals.
void put_mean_stddev(std::string& out, const SetStats& s, int decimals) {
  std::int64_t up = 1;  // scale from value units to hundredths
  for (int i = decimals; i < 2; ++i) up *= 10;
  std::int64_t down = 1;
  for (int i = 2; i < decimals; ++i) down *= 10;
  // Mean in hundredths, rounded half up.
  const std::int64_t num = s.sum * up;
  const std::int64_t den = s.count * down;
  put_fixed(out, (2 * num + den) / (2 * den), 2);
  out += ',';
  // Exact integers up to one division: n*sum(v^2) - sum(v)^2 stays below
  // 2^63 for the data sets written here (values < 2^14, n <= 10^5).
  double var = 0;
  if (s.count > 1) {
    const std::int64_t spread = s.count * s.sum_sq - s.sum * s.sum;
    var = static_cast<double>(spread) / static_cast<double>(s.count * (s.count - 1));
  }
  // sqrt is correctly rounded by IEEE 754, so this is the same everywhere.
  const double sd = std::sqrt(var) * static_cast<double>(up) / static_cast<double>(down);
  put_fixed(out, static_cast<std::int64_t>(sd + 0.5), 2);
}

const char* const kCoatingProbes[] = {"P2XD", "Q", "HB", "K", "ZL", "CY", "JKM", "M8KT"};
const char* const kWalProbes[] = {"WAL-C", "WAL-M"};
const char* const kMultiLayerProbes[] = {"381-B", "381-B", "381-B", "381-C"};

struct Scale {
  const char* units;
  int decimals;
  std::int64_t lo, hi;  // nominal thickness range in fixed-point units
};
const Scale kCoatingScales[] = {
    {"microns", 1, 600, 2500}, {"mils", 1, 25, 100}, {"mm", 3, 60, 250}};
const Scale kWalScales[] = {{"inch", 3, 180, 500}, {"mm", 3, 4500, 12500}};

template <typename T, std::size_t N>
const T& pick(Rng& rng, const T (&items)[N]) {
  return items[rng.next() % N];
}

struct Clock {
  std::int64_t now;
  void reading(Rng& rng, int lo, int hi) { now += rng.range(lo, hi); }
  void next_set(Rng& rng) { now += rng.range(40, 300); }
};

void write_header_common(Output& h, Rng& rng, const char* probe, std::string_view units,
                         const char* cal_name, std::int64_t created) {
  header_line(h, "gageSN", "104233");
  header_line(h, "probeType", probe);
  header_line(h, "probeSN", std::to_string(rng.range(10000, 999999)));
  header_line(h, "units", units);
  if (cal_name != nullptr) header_line(h, "cal_name", cal_name);
  std::string stamp;
  put_timestamp(stamp, created);
  header_line(h, "timestamp", stamp);
}

// Coating and WAL: one thickness column with a status.
void write_thickness_batch(const fs::path& dir, const Batch& b, Rng& rng, Clock& clock) {
  const bool wal = b.family == Family::kWal;
  const Scale& scale = wal ? pick(rng, kWalScales) : pick(rng, kCoatingScales);
  const char* label = wal ? "Wall" : "Thickness";
  const std::int64_t nominal = rng.range(scale.lo, scale.hi);
  const std::int64_t spread = std::max<std::int64_t>(1, nominal / 8);
  {
    Output h(dir / "header.txt");
    write_header_common(h, rng, wal ? pick(rng, kWalProbes) : pick(rng, kCoatingProbes),
                        scale.units, wal ? "Zero" : "Factory", clock.now);
    header_line(h, "label", label);
    std::string defn;
    if (wal) {
      defn = "wall";
    } else if (b.pa2) {
      // Limits around the nominal thickness, in the batch's units.
      defn = "PA2_data<PA2MAX>";
      put_fixed(defn, nominal + 2 * spread, scale.decimals);
      defn += "<PA2MIN>";
      put_fixed(defn, nominal - 2 * spread, scale.decimals);
      defn += "<PA2PMAX>";
      defn += std::to_string(rng.range(5, 20));
      defn += "<PA2PMIN>";
      defn += std::to_string(rng.range(1, 4));
      defn += "<PA2SPOTS>";
      defn += std::to_string(rng.range(3, 10));
      defn += "<PA2READ>";
      defn += std::to_string(rng.range(3, 5));
      defn += "<end>";
    } else {
      defn = b.set_sizes.size() > 1 ? "multi-set" : "single NPSPC";
    }
    header_line(h, "batch_defn", defn);
  }
  Output r(dir / "readings.txt");
  r.line() += "set_no,index,timestamp,";
  r.line() += label;
  r.line() += ",status";
  r.end_line();
  std::vector<SetStats> stats(b.set_sizes.size());
  for (std::size_t set = 0; set < b.set_sizes.size(); ++set) {
    clock.next_set(rng);
    for (int i = 1; i <= b.set_sizes[set]; ++i) {
      clock.reading(rng, 2, 7);
      std::int64_t v = nominal + rng.range(-spread, spread);
      if (v < 1) v = 1;
      const bool lost = wal && rng.one_in(60);  // a reading the gauge could not take
      std::string& line = r.line();
      put_line_start(line, set, i, clock.now);
      line += ',';
      if (lost) {
        line += '0';
      } else {
        put_fixed(line, v, scale.decimals);
        stats[set].add(v);
      }
      line += ',';
      if (rng.one_in(80)) line += 'X';
      r.end_line();
    }
  }
  Output s(dir / "statistics.txt");
  s.line() += "set_no,value_no,count,min,max,mean,stddev";
  s.end_line();
  for (std::size_t set = 0; set < b.set_sizes.size(); ++set) {
    std::string& line = s.line();
    line += std::to_string(set);
    line += ",0,";
    line += std::to_string(b.set_sizes[set]);
    line += ',';
    if (!wal && stats[set].count > 0) {  // the WAL gauge leaves these empty
      put_fixed(line, stats[set].min, scale.decimals);
      line += ',';
      put_fixed(line, stats[set].max, scale.decimals);
      line += ',';
      put_mean_stddev(line, stats[set], scale.decimals);
    } else {
      line += ",,,";
    }
    s.end_line();
  }
}

// Counts only: these families' gauges write no value statistics.
void write_count_statistics(const fs::path& dir, const Batch& b) {
  Output s(dir / "statistics.txt");
  s.line() += "set_no,value_no,count";
  s.end_line();
  for (std::size_t set = 0; set < b.set_sizes.size(); ++set) {
    s.line() += std::to_string(set);
    s.line() += ",0,";
    s.line() += std::to_string(b.set_sizes[set]);
    s.end_line();
  }
}

// Tenths of a degree Celsius to tenths of a degree Fahrenheit, rounded.
std::int64_t tenths_c_to_f(std::int64_t c) {
  const std::int64_t scaled = c * 9;
  return (scaled >= 0 ? (scaled + 2) / 5 : (scaled - 2) / 5) + 320;
}

// Only set, index and time in each line: every value column is missing, so
// the program reports each of them for every line.
void write_environmental_without_values(const fs::path& dir, const Batch& b, Rng& rng,
                                        Clock& clock) {
  Output r(dir / "readings.txt");
  r.line() += "set_no,index,timestamp";
  r.end_line();
  for (std::size_t set = 0; set < b.set_sizes.size(); ++set) {
    clock.next_set(rng);
    for (int i = 1; i <= b.set_sizes[set]; ++i) {
      clock.reading(rng, 10, 10);
      put_line_start(r.line(), set, i, clock.now);
      r.end_line();
    }
  }
  write_count_statistics(dir, b);
}

void write_environmental_batch(const fs::path& dir, const Batch& b, Rng& rng, Clock& clock) {
  const bool fahrenheit = rng.one_in(3);
  {
    Output h(dir / "header.txt");
    write_header_common(h, rng, "ENV", fahrenheit ? "F" : "C", "Standard", clock.now);
  }
  if (b.no_values) {
    write_environmental_without_values(dir, b, rng, clock);
    return;
  }
  // A slowly drifting climate, as a logger sees it.
  std::int64_t air = rng.range(50, 320);       // tenths of a degree C
  std::int64_t humidity = rng.range(300, 900);  // tenths of a percent
  Output r(dir / "readings.txt");
  r.line() += "set_no,index,timestamp,Ta,Ts,RH,Td,Ts-Td";
  r.end_line();
  for (std::size_t set = 0; set < b.set_sizes.size(); ++set) {
    clock.next_set(rng);
    for (int i = 1; i <= b.set_sizes[set]; ++i) {
      clock.reading(rng, 10, 10);
      air = std::clamp<std::int64_t>(air + rng.range(-4, 4), -100, 450);
      humidity = std::clamp<std::int64_t>(humidity + rng.range(-15, 15), 150, 990);
      const std::int64_t surface = air - rng.range(0, 30);
      const std::int64_t dew = air - (1000 - humidity) / 5;  // the rule of thumb, in tenths
      std::int64_t ta = air, ts = surface, td = dew;
      if (fahrenheit) {
        ta = tenths_c_to_f(air);
        ts = tenths_c_to_f(surface);
        td = tenths_c_to_f(dew);
      }
      std::string& line = r.line();
      put_line_start(line, set, i, clock.now);
      for (std::int64_t v : {ta, ts, humidity, td, ts - td}) {
        line += ',';
        put_fixed(line, v, 1);
      }
      r.end_line();
    }
  }
  write_count_statistics(dir, b);
}

void write_multilayer_batch(const fs::path& dir, const Batch& b, Rng& rng, Clock& clock) {
  {
    Output h(dir / "header.txt");
    write_header_common(h, rng, pick(rng, kMultiLayerProbes), "microns,mils", nullptr, clock.now);
    header_line(h, "label", "Top,Base");
    header_line(h, "values_per_reading", "2");
  }
  const std::int64_t top = rng.range(400, 900);    // tenths of a micron
  const std::int64_t base = rng.range(1200, 1600);
  Output r(dir / "readings.txt");
  r.line() += "set_no,index,timestamp,Top,Base,status";
  r.end_line();
  for (std::size_t set = 0; set < b.set_sizes.size(); ++set) {
    clock.next_set(rng);
    for (int i = 1; i <= b.set_sizes[set]; ++i) {
      clock.reading(rng, 3, 8);
      std::string& line = r.line();
      put_line_start(line, set, i, clock.now);
      line += ',';
      put_fixed(line, top + rng.range(-120, 120), 1);
      line += ',';
      put_fixed(line, base + rng.range(-150, 150), 1);
      line += ',';
      if (rng.one_in(80)) line += 'X';
      r.end_line();
    }
  }
  write_count_statistics(dir, b);
}

// The shortest readings lines there are: "0" and a line feed, one set 0
// of `set_sizes[0]` of them. Each line costs the program its per-line
// bookkeeping and little else.
void write_short_lines_batch(const fs::path& dir, const Batch& b, Rng& rng, Clock& clock) {
  {
    Output h(dir / "header.txt");
    write_header_common(h, rng, "Q", "mils", "Factory", clock.now);
    header_line(h, "label", "Thickness");
    header_line(h, "batch_defn", "single NPSPC");
  }
  Output r(dir / "readings.txt");
  r.line() += "set_no,index,timestamp,Thickness,status";
  r.end_line();
  std::string lines;
  for (int i = 0; i < b.set_sizes.front(); ++i) lines += "0\n";
  r.line() += lines;
  Output s(dir / "statistics.txt");
  s.line() += "set_no,value_no,count,min,max,mean,stddev";
  s.end_line();
  s.line() += "0,0," + std::to_string(b.set_sizes.front()) + ",,,,";
  s.end_line();
}

void write_batch(const fs::path& root, const Batch& b, Rng& rng, Clock& clock) {
  const fs::path dir = root / b.name;
  fs::create_directories(dir);
  if (b.short_lines) {
    write_short_lines_batch(dir, b, rng, clock);
    return;
  }
  switch (b.family) {
    case Family::kCoating:
    case Family::kWal: write_thickness_batch(dir, b, rng, clock); break;
    case Family::kEnvironmental: write_environmental_batch(dir, b, rng, clock); break;
    case Family::kMultiLayer: write_multilayer_batch(dir, b, rng, clock); break;
  }
  clock.now += rng.range(3600, 3 * 86400);  // the next batch is taken later
}

// ---- data sets --------------------------------------------------------------

struct DataSet {
  std::string name;
  std::vector<Batch> batches;
  std::string describe() const {
    std::ostringstream text;
    text << "generator " << kGeneratorVersion << "; data set " << name << "\n";
    for (const Batch& b : batches) {
      text << b.name << ' ' << family_name(b.family) << (b.pa2 ? " pa2" : "")
           << (b.no_values ? " no-values" : "") << (b.short_lines ? " short-lines" : "")
           << " sets "
           << b.set_sizes.size() << " readings";
      std::int64_t total = 0;
      for (int n : b.set_sizes) total += n;
      text << ' ' << total << "\n";
    }
    return text.str();
  }
};

const char* const kSites[] = {"SHIP",  "DECK",   "TANK",  "HULL",   "DOCK",  "PIPE",
                              "BOILER", "LAYERS", "BRIDGE", "GIRDER", "SILO", "VALVE",
                              "FLANGE", "PIER",   "MAST",  "RAIL",   "DUCT",  "FRAME"};

std::string batch_name(int number, std::string_view site) {
  char text[64];
  std::snprintf(text, sizeof text, "B%04d_%.*s", number, static_cast<int>(site.size()),
                site.data());
  return text;
}

// `total` readings split over `sets` sets, the first sets taking the rest.
std::vector<int> split(int total, int sets) {
  std::vector<int> sizes(static_cast<std::size_t>(sets), total / sets);
  for (int i = 0; i < total % sets; ++i) ++sizes[static_cast<std::size_t>(i)];
  return sizes;
}

// 1,000 batch folders in a fixed shuffled order: `multilayer` multi-layer
// batches, the rest shared evenly by coating, WAL and environmental; 1,000
// readings in 1 to 5 sets each, but with `small_multilayer` readings the
// multi-layer batches hold that many in 1 to 3 sets. A quarter of the
// coating batches carry a PA2 summary.
DataSet make_many(const std::string& name, int multilayer, int small_multilayer) {
  DataSet set{name, {}};
  Rng rng(seed_of(name + " layout"));
  constexpr int kBatches = 1000;
  const int others = kBatches - multilayer;
  std::vector<Family> families;
  families.insert(families.end(), static_cast<std::size_t>(others - 2 * (others / 3)),
                  Family::kCoating);
  families.insert(families.end(), static_cast<std::size_t>(others / 3), Family::kWal);
  families.insert(families.end(), static_cast<std::size_t>(others / 3), Family::kEnvironmental);
  families.insert(families.end(), static_cast<std::size_t>(multilayer), Family::kMultiLayer);
  // Fisher-Yates with our own generator: the order is fixed everywhere.
  for (std::size_t i = families.size() - 1; i > 0; --i) {
    std::swap(families[i], families[rng.next() % (i + 1)]);
  }
  for (int i = 0; i < kBatches; ++i) {
    Batch b{batch_name(i + 1, pick(rng, kSites)), families[static_cast<std::size_t>(i)], {}, false};
    if (b.family == Family::kMultiLayer && small_multilayer > 0) {
      b.set_sizes = split(small_multilayer, static_cast<int>(rng.range(1, 3)));
    } else {
      b.set_sizes = split(1000, static_cast<int>(rng.range(1, 5)));
    }
    b.pa2 = b.family == Family::kCoating && rng.one_in(4);
    set.batches.push_back(std::move(b));
  }
  return set;
}

DataSet make_single(const std::string& name, Family family, int sets, int per_set) {
  DataSet set{name, {}};
  set.batches.push_back(Batch{batch_name(1, "BENCH"), family, std::vector<int>(static_cast<std::size_t>(sets), per_set), false});
  return set;
}

// A large coating batch and a small PA2 batch, the PA2 batch named to sort
// first or last: with it last, the finished document's PA2 block is moved
// across the whole large batch.
DataSet make_pa2_placement(const std::string& name, bool pa2_last) {
  DataSet set{name, {}};
  Batch large{batch_name(5000, "LARGE"), Family::kCoating, std::vector<int>(1000, 300), false};
  Batch summary{batch_name(pa2_last ? 9999 : 1, "PA2"), Family::kCoating, {10, 10}, true};
  set.batches.push_back(std::move(large));
  set.batches.push_back(std::move(summary));
  return set;
}

// Readings in a single-set batch of about 40 MB, for each family (their
// lines differ in length).
int large_set_readings(Family family) {
  switch (family) {
    case Family::kCoating:
    case Family::kWal: return 1100000;
    case Family::kEnvironmental: return 775000;
    case Family::kMultiLayer: return 990000;
  }
  return 0;
}

// One large single-set batch of each family in one root, about 40 MB each:
// the converters beside each other each hold a large batch at once.
DataSet make_four_large(const std::string& name) {
  DataSet set{name, {}};
  const std::pair<Family, const char*> batches[] = {{Family::kCoating, "COAT"},
                                                    {Family::kEnvironmental, "ENV"},
                                                    {Family::kWal, "WALL"},
                                                    {Family::kMultiLayer, "LAYERS"}};
  int number = 0;
  for (const auto& [family, site] : batches) {
    set.batches.push_back(
        Batch{batch_name(++number, site), family, {large_set_readings(family)}, false});
  }
  return set;
}

// What one gauge's download holds: 1,000 batch folders of one family, about
// 40 MB in all, each of 1 to 5 sets; a quarter of coating batches carry a
// PA2 summary, as in `many`.
DataSet make_one_gauge(const std::string& name, Family family) {
  DataSet set{name, {}};
  Rng rng(seed_of(name + " layout"));
  constexpr int kBatches = 1000;
  const int readings = large_set_readings(family) / kBatches;
  for (int i = 0; i < kBatches; ++i) {
    Batch b{batch_name(i + 1, pick(rng, kSites)), family, {}, false};
    b.set_sizes = split(readings, static_cast<int>(rng.range(1, 5)));
    b.pa2 = family == Family::kCoating && rng.one_in(4);
    set.batches.push_back(std::move(b));
  }
  return set;
}

std::vector<DataSet> all_data_sets() {
  std::vector<DataSet> sets;
  sets.push_back(make_many("many", 250, 0));
  // Mostly the three one-pass families: a few small multi-layer batches.
  sets.push_back(make_many("many-light-multilayer", 50, 200));
  sets.push_back(make_single("sets-heavy-coating", Family::kCoating, 1000, 100));
  sets.push_back(make_single("sets-heavy-wal", Family::kWal, 1000, 100));
  sets.push_back(make_single("sets-heavy-env", Family::kEnvironmental, 1000, 100));
  // This family writes every line under every set, so its output grows as
  // sets x lines: a smaller shape keeps it in proportion.
  sets.push_back(make_single("sets-heavy-multilayer", Family::kMultiLayer, 100, 100));
  sets.push_back(make_single("one-set-coating", Family::kCoating, 1, 100000));
  sets.push_back(make_single("one-set-wal", Family::kWal, 1, 100000));
  sets.push_back(make_single("one-set-env", Family::kEnvironmental, 1, 100000));
  sets.push_back(make_single("one-set-multilayer", Family::kMultiLayer, 1, 10000));
  sets.push_back(make_pa2_placement("pa2-first-coating", false));
  sets.push_back(make_pa2_placement("pa2-last-coating", true));
  DataSet no_values = make_single("env-no-values", Family::kEnvironmental, 4, 375000);
  no_values.batches.front().no_values = true;
  sets.push_back(std::move(no_values));
  // Time must grow with the number of sets, not with its square: the same
  // shape at 5,000 and 50,000 sets of one reading.
  sets.push_back(make_single("many-sets-5000", Family::kCoating, 5000, 1));
  sets.push_back(make_single("many-sets", Family::kCoating, 50000, 1));
  DataSet short_lines = make_single("short-lines", Family::kCoating, 1, 10000000);
  short_lines.batches.front().short_lines = true;
  sets.push_back(std::move(short_lines));
  sets.push_back(make_four_large("four-large"));
  // One gauge's download: one family only, so one converter has all the work.
  for (Family family : {Family::kCoating, Family::kWal, Family::kEnvironmental,
                        Family::kMultiLayer}) {
    const std::string family_text = family_name(family);
    sets.push_back(make_one_gauge("one-gauge-" + family_text, family));
    sets.push_back(make_single("one-set-large-" + family_text, family, 1,
                               large_set_readings(family)));
  }
  return sets;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void generate(const fs::path& bench, const DataSet& set) {
  const fs::path root = bench / set.name;
  const fs::path stamp = bench / (set.name + ".stamp");
  const std::string description = set.describe();
  std::error_code ec;
  if (fs::is_directory(root, ec) && fs::exists(stamp, ec) && read_file(stamp) == description) {
    std::printf("generate: %s is up to date\n", set.name.c_str());
    return;
  }
  std::printf("generate: writing %s\n", set.name.c_str());
  std::fflush(stdout);
  fs::remove(stamp, ec);
  fs::remove_all(root);
  fs::create_directories(root);
  Rng rng(seed_of(set.name));
  Clock clock{kEpoch2026 + 40 * 86400 + 8 * 3600};
  for (const Batch& b : set.batches) write_batch(root, b, rng, clock);
  // The stamp comes last: an interrupted run is redone next time.
  std::ofstream(stamp, std::ios::binary) << description;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: generate <bench-folder> [data-set ...]\n");
    return 2;
  }
  const fs::path bench = argv[1];
  std::vector<std::string> wanted(argv + 2, argv + argc);
  try {
    fs::create_directories(bench);
    for (const DataSet& set : all_data_sets()) {
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), set.name) != wanted.end()) {
        generate(bench, set);
      }
    }
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "generate: %s\n", e.what());
    return 1;
  }
  return 0;
}
