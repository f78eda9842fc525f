// Prints a text as Dear ImGui's default font draws it at a pixel size: one line per row of its bitmap ('#' ink,
// '.' none), for the Xvfb check to find the menu's text, glyph for glyph, in a screenshot.
//   usage: font_glyphs PIXELS TEXT
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Rasterises the text by copying each glyph's texels out of the font atlas at a running pen
// position, so no window or renderer is needed. Exits with 2 on wrong arguments and 1 when a
// character yields no glyph.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: font_glyphs PIXELS TEXT\n");
        return 2;
    }
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFontConfig config;
    config.SizePixels = static_cast<float>(std::atof(argv[1]));
    // Without oversampling one atlas texel is one output pixel, which the copy below relies on.
    config.OversampleH = config.OversampleV = 1;
    config.PixelSnapH = true;
    ImFont* font = io.Fonts->AddFontDefault(&config);
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    // This call builds the atlas; the font's size and glyphs can only be read after it.
    io.Fonts->GetTexDataAsAlpha8(&alpha, &width, &height);
    const std::string text = argv[2];
    const int rows = static_cast<int>(std::ceil(font->FontSize)) + 2;
    float pen = 0.0f;
    std::vector<std::string> ink;
    for (char c : text) {
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
        if (!g) return 1;
        const int x0 = static_cast<int>(std::floor(pen + g->X0)), y0 = static_cast<int>(g->Y0);
        // Texture coordinates are fractions of the atlas, so a span of 7/512 in a 512-wide atlas
        // gives 7 texels; rounding absorbs float error.
        const int gw = static_cast<int>(std::lround((g->U1 - g->U0) * width));
        const int gh = static_cast<int>(std::lround((g->V1 - g->V0) * height));
        const int u = static_cast<int>(std::lround(g->U0 * width)), v = static_cast<int>(std::lround(g->V0 * height));
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                if (alpha[(v + y) * width + u + x] < 128) continue;
                const int px = x0 + x, py = y0 + y;
                if (py < 0 || py >= rows || px < 0) continue;
                // Rows are allocated at the first inked pixel, so a text without ink prints
                // nothing.
                if (static_cast<int>(ink.size()) < rows) ink.resize(static_cast<size_t>(rows));
                std::string& line = ink[static_cast<size_t>(py)];
                // Grows only as far as needed: inking column 4 of a 2-character line fills columns
                // 2 and 3 with '.'.
                if (static_cast<int>(line.size()) <= px) line.resize(static_cast<size_t>(px) + 1, '.');
                line[static_cast<size_t>(px)] = '#';
            }
        pen += g->AdvanceX;
    }
    size_t widest = 0;
    for (const std::string& line : ink) widest = std::max(widest, line.size());
    for (std::string& line : ink) {
        // Pads every row to the widest, making the output a rectangle.
        line.resize(widest, '.');
        std::printf("%s\n", line.c_str());
    }
    ImGui::DestroyContext();
    return 0;
}
