// brinmoor-export --roster against the floor and against ImageMagick, each run
// a child process, the two of a pair taking turns, the files already in
// memory after an untimed run of each:
//  - pass-through: rosters of 10,000 and 30,000 rows whose pictures are
//    upright 100 KB JPEGs within the limits (so each goes in byte for byte)
//    beside `cat` of the same files into one `base64 -w0`, the floor of
//    reading and encoding them, each round on its own line with both
//    processes' page faults and the converter's peak memory;
//  - sharpness: the distinct photos of the next part fitted in this process,
//    today's way and the way before it, against the full-size decode (PSNR),
//    and the time of each way;
//  - fitting: 500 photos of 4,000 x 3,000 (half of them with EXIF
//    orientation 6) fitted to 1,280 px beside ImageMagick's `convert
//    -auto-orient -resize 1280x1280 -quality 90` over the same files, as many
//    at once as there are cores (xargs -P), and with --before beside an
//    earlier build's brinmoor-export.
// Every run writes a new file, as a first conversion does. Prints wall times
// and ratios; it neither passes nor fails.
//
//   roster_bench [--rows N[,N...]] [--face-kb KB] [--photos N] [--photo-width PX]
//                [--photo-height PX] [--rounds N] [--dir DIR] [--before PROGRAM]
//   roster_bench --quick      (1,000 rows, 50 photos of 2,000 x 1,500)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h takes FILE from the includes before it.
#include <jpeglib.h>

#include "bench/bench_support.h"
#include "picture/fit_size.h"
#include "picture/image.h"
#include "picture/jpeg_decode.h"
#include "picture/jpeg_encode.h"
#include "picture/picture_fit.h"
#include "picture/picture_header.h"
#include "picture/resample.h"
#include "picture/turn.h"
#include "simulator/terminal_simulator.h"

namespace {

namespace fs = std::filesystem;
using brinmoor::bench::Figure;
namespace picture = brinmoor::picture;

struct Settings {
    std::vector<std::size_t> rows = {10000, 30000};
    std::size_t face_kb = 100;
    std::size_t photos = 500;
    int photo_width = 4000;
    int photo_height = 3000;
    int rounds = 3;
    std::string before;  // an earlier build's brinmoor-export, for the fitting beside it
    fs::path dir = fs::temp_directory_path() / "brinmoor-roster-bench";
};

struct Run {
    double seconds = 0;
    long peak_kib = 0;  // the peak resident memory of the child or one it waited for
    long faults = 0;    // page faults of the child and those it waited for
};

// Runs the command in dir as a child and waits for it; throws when it fails.
Run run(const std::vector<std::string>& command, const fs::path& dir) {
    std::vector<char*> argv;
    std::vector<std::string> args = command;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string where = dir.string();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || chdir(where.c_str()) != 0) _exit(126);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = usage.ru_maxrss;
    r.faults = usage.ru_minflt + usage.ru_majflt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("'" + command.front() + " ...' ended with status " +
                                 std::to_string(status));
    return r;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A photo-like JPEG: smooth gradients under per-pixel noise, so that its
// entropy-coded data is as large as a phone's (a few MB at 4,000 x 3,000),
// with sharp-edged things on them, fine stripes among them, as a scene has
// edges and texture for a filter to keep or to blur.
bool in_thing(int x, int y, unsigned seed, int colour[3]) {
    constexpr int cell = 64;
    const std::uint32_t h = (static_cast<std::uint32_t>(x / cell) * 73856093u) ^
                            (static_cast<std::uint32_t>(y / cell) * 19349663u) ^
                            (seed * 83492791u);
    const int dx = x % cell - cell / 2, dy = y % cell - cell / 2;
    const int size = 8 + static_cast<int>(h >> 8 & 15);
    bool inside = false;
    switch (h & 3) {
        case 0: inside = dx * dx + dy * dy <= size * size; break;
        case 1: inside = std::abs(dx) <= size && std::abs(dy) <= size; break;
        case 2: {
            // Stripes of 3 to 8 pixels, a little above and below what the
            // fitted size can show.
            const int period = 3 + static_cast<int>(h >> 12 & 5);
            inside = std::abs(dx) <= 24 && std::abs(dy) <= 24 &&
                     ((h >> 16 & 1) ? x : y) % period < period / 2;
            break;
        }
        default: break;
    }
    for (int k = 0; k < 3; ++k) colour[k] = static_cast<int>(h >> (8 * k + 4) & 255);
    return inside;
}

std::string photo_jpeg(int width, int height, unsigned seed) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = seed * 2654435761u + 1;
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>(noise >> 28) - 8;
            int base[3] = {x * 255 / width, y * 255 / height,
                           static_cast<int>((x + y + seed * 97) % 256)};
            int thing[3];
            if (in_thing(x, y, seed, thing)) std::copy_n(thing, 3, base);
            for (int k = 0; k < 3; ++k)
                row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(k)] =
                    static_cast<unsigned char>(std::clamp(base[k] + n, 0, 255));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::string jpeg(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return jpeg;
}

// The JPEG with an EXIF block right after its start marker that gives the
// orientation (6: the camera was turned a quarter clockwise).
std::string with_orientation(const std::string& jpeg, int orientation) {
    const std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) +
                             static_cast<char>(orientation) + std::string("\0\0\0\0\0\0", 6);
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = body.size() + 2;
    const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                                static_cast<char>(length & 0xFF) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Several distinct pictures, made on every core, then copied to the files;
// returns the distinct ones.
std::vector<std::string> make_pictures(const fs::path& folder, std::size_t count,
                                       std::size_t distinct,
                                       const std::function<std::string(std::size_t)>& make) {
    fs::create_directories(folder);
    std::vector<std::string> made(distinct);
    std::vector<std::thread> threads;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < cores; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < distinct; i += cores) made[i] = make(i);
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%05zu.jpg", i);
        write_file(folder / name, made[i % distinct]);
    }
    return made;
}

// A roster naming each picture in the folder by its file name.
fs::path write_roster(const fs::path& dir, const std::string& folder, std::size_t count) {
    std::string text = "userId,name,写真\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%zu,社員 %zu,%s/p%05zu.jpg\r\n", 10000 + i, i,
                      folder.c_str(), i);
        text += line;
    }
    const fs::path roster = dir / (folder + ".csv");
    write_file(roster, text);
    return roster;
}

// The photo fitted as the fitter did before it kept a margin for its filter:
// decoded whole at the smallest DCT scale at or above the target (4,000 px to
// 1,280 at 3/8, which leaves the filter 1.17x), then filtered, turned and
// encoded as fit_picture does it for a photo within max_bytes at its first
// quality.
std::string fit_at_target_scale(const std::string& jpeg, int max_side) {
    const picture::PictureHeader h = picture::read_picture_header(jpeg);
    const picture::Image decoded = picture::decode_jpeg(jpeg, max_side);
    const picture::FitSize target = picture::fit_long_side(h.width, h.height, max_side);
    return picture::encode_jpeg(
        picture::turn_upright(picture::resample(decoded, target.width, target.height),
                              h.orientation),
        90);
}

// What the fitted photo should look like: the full-size decode through the
// same filter, upright, not encoded.
picture::Image reference_fit(const std::string& jpeg, int max_side) {
    const picture::PictureHeader h = picture::read_picture_header(jpeg);
    const picture::Image decoded = picture::decode_jpeg(jpeg, 0);
    const picture::FitSize target = picture::fit_long_side(h.width, h.height, max_side);
    return picture::turn_upright(picture::resample(decoded, target.width, target.height),
                                 h.orientation);
}

// Peak signal to noise ratio of a fitted JPEG against the reference, in dB.
double psnr(const std::string& fitted, const picture::Image& reference) {
    const picture::Image image = picture::decode_jpeg(fitted, 0);
    if (image.width != reference.width || image.height != reference.height ||
        image.channels != reference.channels)
        throw std::runtime_error("a fitted photo of another size than its reference");
    double sum = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const double d = static_cast<double>(image.pixels[i]) - reference.pixels[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(image.pixels.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Each distinct photo fitted both ways against its reference (as pixels, and
// fitted from them as the fitter encodes, so that the encoder's own loss
// stands on both sides), and the time of each way on this thread, side by
// side.
void sharpness(const std::vector<std::string>& photos, int max_side, const Settings& s) {
    Figure before, after, before_encoded, after_encoded;
    std::size_t bytes = 0;
    for (const std::string& photo : photos) {
        bytes += photo.size();
        const picture::Image reference = reference_fit(photo, max_side);
        const picture::Image reference_encoded =
            picture::decode_jpeg(picture::encode_jpeg(reference, 90), 0);
        const std::string old_way = fit_at_target_scale(photo, max_side);
        const std::string new_way = picture::fit_picture(photo, {max_side, 500 * 1024}).jpeg;
        before.values.push_back(psnr(old_way, reference));
        after.values.push_back(psnr(new_way, reference));
        before_encoded.values.push_back(psnr(old_way, reference_encoded));
        after_encoded.values.push_back(psnr(new_way, reference_encoded));
    }
    const auto mean = [](const Figure& f) {
        double sum = 0;
        for (const double v : f.values) sum += v;
        return f.values.empty() ? 0.0 : sum / static_cast<double>(f.values.size());
    };
    std::printf("sharpness: %zu photos of %.1f MB on average fitted to %d px, PSNR against the "
                "full-size decode through the same filter (99: the same pixels)\n",
                photos.size(), static_cast<double>(bytes) / static_cast<double>(photos.size()) / 1e6,
                max_side);
    std::printf("  %-34s %14s %14s\n", "", "the reference", "it encoded");
    std::printf("  %-34s mean %6.2f dB  mean %6.2f dB  (worst %.2f, %.2f)\n",
                "DCT scale at the target (before)", mean(before), mean(before_encoded),
                before.best(), before_encoded.best());
    std::printf("  %-34s mean %6.2f dB  mean %6.2f dB  (worst %.2f, %.2f)\n",
                "fit_picture (DCT scale 2x or more)", mean(after), mean(after_encoded),
                after.best(), after_encoded.best());
    std::fflush(stdout);
    using brinmoor::bench::Case;
    const std::vector<Case> cases = {
        {"DCT scale at the target (before)",
         [&] {
             for (const std::string& photo : photos)
                 brinmoor::bench::keep(fit_at_target_scale(photo, max_side).data());
         }},
        {"fit_picture (DCT scale 2x or more)",
         [&] {
             for (const std::string& photo : photos)
                 brinmoor::bench::keep(
                     picture::fit_picture(photo, {max_side, 500 * 1024}).jpeg.data());
         }},
    };
    brinmoor::bench::report("fitting time, the " + std::to_string(photos.size()) +
                                " photos on one thread (x base: the time ratio)",
                            cases, std::max(3, s.rounds), 0.0);
    std::printf("\n");
    std::fflush(stdout);
}

// Times a pair by turns, each run writing a new file: an untimed run of each
// first, so both read from memory.
void compare(const char* title, const char* subject_name, const std::vector<std::string>& subject,
             const char* baseline_name, const std::vector<std::string>& baseline,
             const std::vector<fs::path>& outputs, const fs::path& baseline_folder,
             const Settings& s) {
    Figure ours, theirs;
    long peak = 0;
    const auto clean = [&] {
        for (const fs::path& p : outputs) fs::remove_all(p);
    };
    for (int round = -1; round < s.rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            clean();
            const bool subject_turn = (turn == 0) == (round % 2 == 0);
            if (subject_turn) {
                const Run r = run(subject, s.dir);
                if (round >= 0) ours.values.push_back(r.seconds);
                peak = std::max(peak, r.peak_kib);
            } else {
                if (!baseline_folder.empty()) fs::create_directories(baseline_folder);
                const Run r = run(baseline, s.dir);
                if (round >= 0) theirs.values.push_back(r.seconds);
            }
        }
    }
    clean();
    std::printf("%s\n", title);
    std::printf("  %-34s best %7.3f s  median %7.3f s  peak memory %.1f MB\n", subject_name,
                ours.best(), ours.median(), static_cast<double>(peak) / 1024.0);
    std::printf("  %-34s best %7.3f s  median %7.3f s\n", baseline_name, theirs.best(),
                theirs.median());
    std::printf("  ratio (best)   %.2fx\n\n", ours.best() / theirs.best());
    std::fflush(stdout);
}

// The converter over `rows` rows of faces that go in byte for byte, beside
// the floor of reading and encoding the same files: `cat` of them into one
// `base64 -w0`, with glibc told to keep large blocks (else plain cat maps a
// fresh buffer for every file, and from one run to the next the floor costs
// several times as much). Every round printed on its own, the converter run
// as a user runs it.
void pass_through(const std::string& program, std::size_t rows, const Settings& s) {
    const std::string name = "faces_" + std::to_string(rows);
    {
        std::ofstream list(s.dir / (name + ".list"));
        for (std::size_t i = 0; i < rows; ++i) {
            char line[48];
            std::snprintf(line, sizeof line, "faces/p%05zu.jpg\n", i);
            list << line;
        }
    }
    const std::vector<std::string> converter = {program, "--roster", name + ".csv", "--output",
                                                name + "_import.csv"};
    const std::vector<std::string> floor = {
        "env", "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=67108864",
        "sh", "-c", "xargs cat < " + name + ".list | base64 -w0 > " + name + ".b64"};
    const std::vector<fs::path> outputs = {s.dir / (name + "_import.csv"), s.dir / (name + ".b64")};
    const auto clean = [&] {
        for (const fs::path& p : outputs) fs::remove_all(p);
    };
    std::printf("pass-through: %zu rows, upright %zu KB JPEGs; the floor: xargs cat | base64 -w0 "
                "with glibc keeping large blocks\n",
                rows, s.face_kb);
    Figure ratios;
    for (int round = -1; round < s.rounds; ++round) {
        Run ours, theirs;
        for (int turn = 0; turn < 2; ++turn) {
            clean();
            if ((turn == 0) == (round % 2 == 0)) {
                ours = run(converter, s.dir);
            } else {
                theirs = run(floor, s.dir);
            }
        }
        if (round < 0) continue;  // files into memory first
        ratios.values.push_back(ours.seconds / theirs.seconds);
        std::printf("  round %d: converter %7.3f s  %7ld faults (%.2f a row)  peak %5.1f MB | "
                    "floor %7.3f s  %7ld faults | %.2fx\n",
                    round + 1, ours.seconds, ours.faults,
                    static_cast<double>(ours.faults) / static_cast<double>(rows),
                    static_cast<double>(ours.peak_kib) / 1024.0, theirs.seconds, theirs.faults,
                    ratios.values.back());
        std::fflush(stdout);
    }
    clean();
    std::printf("  ratio best %.2fx  median %.2fx  worst %.2fx\n\n", ratios.best(), ratios.median(),
                *std::max_element(ratios.values.begin(), ratios.values.end()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--quick") {
            s.rows = {1000};
            s.photos = 50;
            s.photo_width = 2000;
            s.photo_height = 1500;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "roster_bench: %s needs a value\n", name.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        if (name == "--rows") {
            s.rows.clear();
            for (std::size_t at = 0; at < value.size();) {
                std::size_t used = 0;
                s.rows.push_back(std::stoul(value.substr(at), &used));
                at += used + 1;  // past the comma
            }
        }
        else if (name == "--face-kb") s.face_kb = std::stoul(value);
        else if (name == "--photos") s.photos = std::stoul(value);
        else if (name == "--photo-width") s.photo_width = std::stoi(value);
        else if (name == "--photo-height") s.photo_height = std::stoi(value);
        else if (name == "--rounds") s.rounds = std::stoi(value);
        else if (name == "--dir") s.dir = value;
        else if (name == "--before") s.before = value;
        else {
            std::fprintf(stderr, "roster_bench: unknown option %s\n", name.c_str());
            return 2;
        }
    }
    const std::string program = BRINMOOR_EXPORT_PATH;
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    fs::remove_all(s.dir);
    fs::create_directories(s.dir);
    std::printf("roster_bench: %u cores, %d rounds, in %s\n\n", std::thread::hardware_concurrency(),
                s.rounds, s.dir.c_str());

    // Faces as a terminal holds them: small pictograms padded to the size.
    const std::size_t most_rows = *std::max_element(s.rows.begin(), s.rows.end());
    make_pictures(s.dir / "faces", most_rows, 64, [&](std::size_t i) {
        return brinmoor::sim::make_jpeg(480, 640, i + 1, s.face_kb * 1024);
    });
    for (const std::size_t rows : s.rows) {
        fs::rename(write_roster(s.dir, "faces", rows), s.dir / ("faces_" + std::to_string(rows) + ".csv"));
        pass_through(program, rows, s);
    }
    fs::remove_all(s.dir / "faces");

    const std::vector<std::string> photos =
        make_pictures(s.dir / "photos", s.photos, 16, [&](std::size_t i) {
            const std::string jpeg =
                photo_jpeg(s.photo_width, s.photo_height, static_cast<unsigned>(i));
            return i % 2 ? with_orientation(jpeg, 6) : jpeg;
        });
    sharpness(photos, 1280, s);
    write_roster(s.dir, "photos", s.photos);
    char title[160];
    std::snprintf(title, sizeof title,
                  "fitting: %zu photos of %d x %d (half with orientation 6) to 1280 px, %s at once",
                  s.photos, s.photo_width, s.photo_height, cores.c_str());
    compare(title, "brinmoor-export --roster",
            {program, "--roster", "photos.csv", "--output", "photos_import.csv", "--max-side", "1280"},
            "convert -auto-orient -resize (xargs)",
            {"sh", "-c",
             "ls photos | xargs -P " + cores +
                 " -I{} convert photos/{} -auto-orient -resize 1280x1280 -quality 90 im/{}"},
            {s.dir / "photos_import.csv", s.dir / "im"}, s.dir / "im", s);
    if (!s.before.empty()) {
        std::snprintf(title, sizeof title, "fitting: the same photos, beside %s",
                      s.before.c_str());
        compare(title, "brinmoor-export --roster",
                {program, "--roster", "photos.csv", "--output", "photos_import.csv", "--max-side",
                 "1280"},
                "the earlier build",
                {s.before, "--roster", "photos.csv", "--output", "photos_before.csv", "--max-side",
                 "1280"},
                {s.dir / "photos_import.csv", s.dir / "photos_before.csv"}, {}, s);
    }
    fs::remove_all(s.dir);
    return 0;
}
