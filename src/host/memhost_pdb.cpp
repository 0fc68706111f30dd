// memhost: the libgimp 2.0 calls on progress, messages, per-procedure data and registration,
// answered over drawables in memory the way GIMP 2.10's core and libgimp answer them. The libgimp
// functions keep the C linkage of their declarations in <libgimp/gimp.h>; everything in them that
// can throw (allocation in the containers) lives in noexcept helpers, so no C++ exception leaves
// through a C entry.
#include "host/memhost_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace memhost_state;

namespace
{

void progress_record(bool init, const char *text, double fraction) noexcept
{
  host().progress.push_back({init, text, fraction});
  if (host().progress_hook)
    host().progress_hook(host().progress.back());
}

void message_record(const char *text) noexcept { host().messages.emplace_back(text); }

void registration_record(const gchar *name, const gchar *blurb, const gchar *help,
                         const gchar *author, const gchar *copyright, const gchar *date,
                         const gchar *menu_label, const gchar *image_types, GimpPDBProcType type,
                         gint n_params, gint n_return_vals, const GimpParamDef *params,
                         const GimpParamDef *return_vals) noexcept
{
  memhost::Registration r;
  r.name = or_empty(name);
  r.blurb = or_empty(blurb);
  r.help = or_empty(help);
  r.author = or_empty(author);
  r.copyright = or_empty(copyright);
  r.date = or_empty(date);
  r.menu_label = or_empty(menu_label);
  r.image_types = or_empty(image_types);
  r.type = type;
  if (params)
    r.params.assign(params, params + std::max(n_params, 0));
  if (return_vals)
    r.return_vals.assign(return_vals, return_vals + std::max(n_return_vals, 0));
  host().registrations.push_back(std::move(r));
}

}  // namespace

// ---- Progress, displays, messages ---------------------------------------

gboolean gimp_progress_init(const gchar *message)
{
  progress_record(true, or_empty(message), 0.0);
  return TRUE;
}

gboolean gimp_progress_update(gdouble percentage)
{
  progress_record(false, "", percentage);
  bool stream_failed = false;
  for (const auto &entry : host().drawables)
    stream_failed = stream_failed || (entry.second.stream && entry.second.stream->failed());
  return ++host().progress_updates == host().refused_update || stream_failed ? FALSE : TRUE;
}

gboolean gimp_displays_flush(void)
{
  host().counters.displays_flushed++;
  return TRUE;
}

gboolean gimp_message(const gchar *message)
{
  g_return_val_if_fail(message != NULL, FALSE);
  message_record(message);
  return TRUE;
}

// ---- Per-procedure data -------------------------------------------------

// Copies the stored size whatever the caller's buffer holds, as GIMP does.
gboolean gimp_procedural_db_get_data(const gchar *identifier, gpointer data)
{
  g_return_val_if_fail(identifier != NULL, FALSE);
  const std::vector<guchar> *blob = stored_find(identifier);
  if (!blob)
    return FALSE;
  std::memcpy(data, blob->data(), blob->size());
  return TRUE;
}

gint gimp_procedural_db_get_data_size(const gchar *identifier)
{
  g_return_val_if_fail(identifier != NULL, 0);
  const std::vector<guchar> *blob = stored_find(identifier);
  return blob ? (gint)blob->size() : 0;
}

// GIMP's procedure takes 1 byte at least.
gboolean gimp_procedural_db_set_data(const gchar *identifier, gconstpointer data, guint32 bytes)
{
  if (!identifier || !data || bytes < 1 || bytes > G_MAXINT32)
    return FALSE;
  stored_put(identifier, static_cast<const guchar *>(data), bytes);
  return TRUE;
}

// ---- Registration and environment ---------------------------------------

void gimp_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_label, const gchar *image_types, GimpPDBProcType type,
                            gint n_params, gint n_return_vals, const GimpParamDef *params,
                            const GimpParamDef *return_vals)
{
  registration_record(name, blurb, help, author, copyright, date, menu_label, image_types, type,
                      n_params, n_return_vals, params, return_vals);
}

gboolean gimp_plugin_menu_register(const gchar *procedure_name, const gchar *menu_path)
{
  for (memhost::Registration &r : host().registrations)
    if (procedure_name && menu_path && r.name == procedure_name)
      {
        r.menu_paths.push_back(menu_path);
        return TRUE;
      }
  return FALSE;
}

// GIMP's own answer: the System theme in its data folder, which GIMP2_DATADIR
// overrides.
const gchar *gimp_gtkrc(void)
{
  static gchar *filename = NULL;
  if (!filename)
    {
      const gchar *dir = g_getenv("GIMP2_DATADIR");
      filename =
          g_build_filename(dir ? dir : MEMHOST_GIMP_DATA_DIR, "themes", "System", "gtkrc", NULL);
    }
  return filename;
}
