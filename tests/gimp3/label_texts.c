/* A GTK 3 module for the GIMP 3 dialog tests, which see the dialog only as
 * pixels: loaded into GIMP 3's plug-ins (GTK_MODULES), it writes the texts of
 * the labels of a process's windows, one label a line, to the file that
 * NITIDOR_LABEL_TEXTS names, whenever they change. Processes without a
 * labelled window write nothing, so the dialog's plug-in is the one heard. */
#include <gtk/gtk.h>

static void labels_collect(GtkWidget *widget, gpointer data)
{
  GString *texts = data;
  if (GTK_IS_LABEL(widget))
    {
      gchar *line = g_strdup(gtk_label_get_text(GTK_LABEL(widget)));
      g_strdelimit(line, "\r\n", ' ');
      g_string_append_printf(texts, "%s\n", line);
      g_free(line);
    }
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), labels_collect, data);
}

static gboolean labels_write(gpointer path)
{
  static gchar *written;
  GString *texts = g_string_new("");
  GList *windows = gtk_window_list_toplevels();
  for (GList *window = windows; window; window = window->next)
    labels_collect(window->data, texts);
  g_list_free(windows);
  if (texts->len > 0 && g_strcmp0(texts->str, written) != 0)
    {
      /* Through a new file put in its place: whole or not at all for a
       * reader polling it. */
      if (g_file_set_contents(path, texts->str, (gssize)texts->len, NULL))
        {
          g_free(written);
          written = g_strdup(texts->str);
        }
    }
  g_string_free(texts, TRUE);
  return G_SOURCE_CONTINUE;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv)
{
  const gchar *path = g_getenv("NITIDOR_LABEL_TEXTS");
  (void)argc;
  (void)argv;
  if (path)
    g_timeout_add(50, labels_write, (gpointer)path);
}
