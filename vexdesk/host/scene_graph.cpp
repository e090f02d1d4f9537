#include "scene_graph.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <array>
#include <optional>
#include <string>

namespace host {

namespace {

// Names Mesa gives its rasterisers in GL_RENDERER ("llvmpipe (LLVM 15.0.6, 256 bits)").
constexpr std::array<std::string_view, 2> kSoftwareRasterizers = {"llvmpipe", "softpipe"};

// The user's own choices, which Qt Quick and the web engine read.
constexpr std::array<const char*, 3> kUserSceneGraphChoices = {
    "QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"};

// The renderer of the GL that Qt Quick would draw with, or nullopt when there is none.
std::optional<std::string> gl_renderer() {
  // The web engine has Qt make a shared context with the application: ask that one first.
  QOpenGLContext own;
  QOpenGLContext* context = QOpenGLContext::globalShareContext();
  if (context == nullptr || !context->isValid()) {
    if (!own.create()) return std::nullopt;
    context = &own;
  }
  QOffscreenSurface surface;
  surface.setFormat(context->format());
  surface.create();
  if (!surface.isValid() || !context->makeCurrent(&surface)) return std::nullopt;
  const auto* name = context->functions()->glGetString(GL_RENDERER);
  std::string renderer = name != nullptr ? reinterpret_cast<const char*>(name) : "";
  context->doneCurrent();
  return renderer;
}

}  // namespace

bool is_software_rasterizer(std::string_view renderer) {
  for (const std::string_view name : kSoftwareRasterizers) {
    if (renderer.substr(0, name.size()) == name) return true;
  }
  return false;
}

void choose_scene_graph() {
  for (const char* variable : kUserSceneGraphChoices) {
    if (!qEnvironmentVariableIsEmpty(variable)) return;
  }
  const std::optional<std::string> renderer = gl_renderer();
  if (renderer && !is_software_rasterizer(*renderer)) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace host
