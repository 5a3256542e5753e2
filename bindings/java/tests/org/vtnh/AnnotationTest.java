// SPDX-License-Identifier: MIT
package org.vtnh;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.lang.annotation.Annotation;
import java.lang.reflect.Executable;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;
import org.junit.jupiter.api.Test;

/** Every public member of the API says whether it takes or gives null, as Kotlin reads it. */
class AnnotationTest {
    private static boolean says(Annotation[] annotations) {
        for (Annotation a : annotations)
            if (a instanceof Nonnull || a instanceof Nullable) return true;
        return false;
    }

    @Test
    void everyPublicMemberCarriesANullabilityAnnotation() throws Exception {
        List<String> unsaid = new ArrayList<>();
        int members = 0;
        File jar = new File(Vtnh.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        try (JarFile j = new JarFile(jar)) {
            for (Enumeration<JarEntry> e = j.entries(); e.hasMoreElements();) {
                String name = e.nextElement().getName();
                if (!name.endsWith(".class") || name.contains("$")) continue;
                Class<?> c = Class.forName(name.replace('/', '.').replace(".class", ""));
                if (!Modifier.isPublic(c.getModifiers())) continue;
                List<Executable> all = new ArrayList<>();
                for (Method m : c.getDeclaredMethods()) all.add(m);
                for (java.lang.reflect.Constructor<?> k : c.getDeclaredConstructors()) all.add(k);
                for (Executable m : all) {
                    if (!Modifier.isPublic(m.getModifiers()) || m.isSynthetic()) continue;
                    // The compiler's own members of an enum cannot be annotated.
                    if (c.isEnum() && (m.getName().equals("values") || m.getName().equals("valueOf"))) continue;
                    members++;
                    String where = c.getSimpleName() + "." + m.getName();
                    if (m instanceof Method) {
                        Class<?> r = ((Method) m).getReturnType();
                        if (!r.isPrimitive() && !says(m.getAnnotations())) unsaid.add(where + " returns");
                    }
                    Class<?>[] types = m.getParameterTypes();
                    Annotation[][] params = m.getParameterAnnotations();
                    for (int i = 0; i < types.length; i++)
                        if (!types[i].isPrimitive() && !says(params[i])) unsaid.add(where + " parameter " + i);
                }
            }
        }
        assertTrue(members > 100, members + " public members found");
        assertEquals(new ArrayList<String>(), unsaid);
    }
}
