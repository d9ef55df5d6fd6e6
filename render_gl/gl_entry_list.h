/* The GL entry points the renderer binds from the GL library by name, in
 * binding order: GL_ENTRY(result, name, parameter list, argument list).
 * Plain C, shared by the renderer's binding table and the library module. */
#ifndef RENDER_GL_GL_ENTRY_LIST_H
#define RENDER_GL_GL_ENTRY_LIST_H

/* Names each GL function the renderer binds once, so that several pieces of code can be generated
   from the same rows. Code that expands the list first defines GL_ENTRY with four arguments and
   has the GL types declared. The rows have no separator between them, so that definition supplies
   its own semicolon or comma: defined as result (*name) params; the glEnd row becomes void
   (*glEnd) (void);. The argument list repeats the parameter names in order and in parentheses,
   ready to follow a function name in a forwarding call. Every row but the last needs its closing
   backslash, or the list ends there. */
#define GL_ENTRY_LIST                                                                        \
  GL_ENTRY(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))         \
  GL_ENTRY(void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures))      \
  GL_ENTRY(void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures))               \
  GL_ENTRY(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param),             \
           (target, pname, param))                                                          \
  GL_ENTRY(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param),                   \
           (target, pname, param))                                                          \
  GL_ENTRY(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                    \
  GL_ENTRY(void, glTexImage2D,                                                              \
           (GLenum target, GLint level, GLint internal_format, GLsizei width,               \
            GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid *pixels), \
           (target, level, internal_format, width, height, border, format, type, pixels))   \
  GL_ENTRY(void, glTexSubImage2D,                                                           \
           (GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,    \
            GLenum format, GLenum type, const GLvoid *pixels),                              \
           (target, level, x, y, width, height, format, type, pixels))                      \
  GL_ENTRY(void, glBegin, (GLenum mode), (mode))                                            \
  GL_ENTRY(void, glEnd, (void), ())                                                         \
  GL_ENTRY(void, glEnable, (GLenum cap), (cap))                                             \
  GL_ENTRY(void, glDisable, (GLenum cap), (cap))                                            \
  GL_ENTRY(GLboolean, glIsEnabled, (GLenum cap), (cap))                                     \
  GL_ENTRY(void, glFinish, (void), ())                                                      \
  GL_ENTRY(void, glFlush, (void), ())                                                       \
  GL_ENTRY(void, glClear, (GLbitfield mask), (mask))                                        \
  GL_ENTRY(void, glVertex2f, (GLfloat x, GLfloat y), (x, y))                                \
  GL_ENTRY(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                  \
  GL_ENTRY(void, glVertex3fv, (const GLfloat *v), (v))                                      \
  GL_ENTRY(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                              \
  GL_ENTRY(void, glTexCoord2fv, (const GLfloat *v), (v))                                    \
  GL_ENTRY(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))     \
  GL_ENTRY(void, glColor4fv, (const GLfloat *v), (v))                                       \
  GL_ENTRY(void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a), (r, g, b, a))    \
  GL_ENTRY(void, glColor4ubv, (const GLubyte *v), (v))                                      \
  GL_ENTRY(void, glColor3ubv, (const GLubyte *v), (v))                                      \
  GL_ENTRY(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                   \
  GL_ENTRY(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a),            \
           (r, g, b, a))                                                                    \
  GL_ENTRY(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))                     \
  GL_ENTRY(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))         \
  GL_ENTRY(void, glShadeModel, (GLenum mode), (mode))                                       \
  GL_ENTRY(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))                   \
  GL_ENTRY(void, glDepthMask, (GLboolean flag), (flag))                                     \
  GL_ENTRY(void, glDepthRange, (GLclampd near_value, GLclampd far_value),                   \
           (near_value, far_value))                                                         \
  GL_ENTRY(void, glDepthFunc, (GLenum func), (func))                                        \
  GL_ENTRY(void, glDrawBuffer, (GLenum mode), (mode))                                       \
  GL_ENTRY(void, glReadBuffer, (GLenum mode), (mode))                                       \
  GL_ENTRY(void, glReadPixels,                                                              \
           (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,    \
            GLvoid *pixels),                                                                \
           (x, y, width, height, format, type, pixels))                                     \
  GL_ENTRY(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                \
  GL_ENTRY(void, glHint, (GLenum target, GLenum mode), (target, mode))                      \
  GL_ENTRY(void, glCullFace, (GLenum mode), (mode))                                         \
  GL_ENTRY(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z),               \
           (angle, x, y, z))                                                                \
  GL_ENTRY(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                \
  GL_ENTRY(void, glOrtho,                                                                   \
           (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_val, \
            GLdouble far_val),                                                              \
           (left, right, bottom, top, near_val, far_val))                                   \
  GL_ENTRY(void, glFrustum,                                                                 \
           (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_val, \
            GLdouble far_val),                                                              \
           (left, right, bottom, top, near_val, far_val))                                   \
  GL_ENTRY(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height),             \
           (x, y, width, height))                                                           \
  GL_ENTRY(void, glPushMatrix, (void), ())                                                  \
  GL_ENTRY(void, glPopMatrix, (void), ())                                                   \
  GL_ENTRY(void, glLoadIdentity, (void), ())                                                \
  GL_ENTRY(void, glMatrixMode, (GLenum mode), (mode))                                       \
  GL_ENTRY(void, glLoadMatrixf, (const GLfloat *m), (m))                                    \
  GL_ENTRY(const GLubyte *, glGetString, (GLenum name), (name))                             \
  GL_ENTRY(void, glGetFloatv, (GLenum pname, GLfloat *params), (pname, params))             \
  GL_ENTRY(void, glGetIntegerv, (GLenum pname, GLint *params), (pname, params))             \
  GL_ENTRY(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))   \
  GL_ENTRY(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass),                    \
           (fail, zfail, zpass))                                                            \
  GL_ENTRY(void, glClearStencil, (GLint s), (s))

/* The optional extension entry points, found through the context
 * interface's get-proc-address function. */
#define GL_EXTENSION_LIST                                                                    \
  GL_ENTRY(void, glMultiTexCoord2fARB, (GLenum unit, GLfloat s, GLfloat t), (unit, s, t))   \
  GL_ENTRY(void, glActiveTextureARB, (GLenum unit), (unit))                                 \
  GL_ENTRY(void, glColorTableEXT,                                                           \
           (GLenum target, GLenum internal_format, GLsizei width, GLenum format,            \
            GLenum type, const GLvoid *table),                                              \
           (target, internal_format, width, format, type, table))

#endif
