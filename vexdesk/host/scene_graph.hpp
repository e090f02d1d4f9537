// How the web view is drawn. Through Qt Quick's GL scene graph, a software rasteriser redraws
// and recomposes the whole view for every frame the page animates (two cores for a turning
// icon); Qt Quick's own software scene graph draws the same frames at a small part of that.
#pragma once

#include <string_view>

namespace host {

// Whether a GL renderer's name (GL_RENDERER) is one of Mesa's software rasterisers.
bool is_software_rasterizer(std::string_view renderer);

// Chooses Qt Quick's software scene graph for the web view where GL here is a software
// rasteriser or cannot be had, unless the user chose a scene graph or its graphics API. Runs
// after QApplication, before the first web view or profile.
void choose_scene_graph();

}  // namespace host
