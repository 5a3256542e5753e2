using System;
using System.Collections.Generic;
using System.Text;


namespace Vtnh
{
    /// <summary>
    /// The members of the library's summary document that no getter gives:
    /// "has_result", "alerts" and "removed". The reader walks the top-level
    /// object and steps over every other value without recursion, so that no
    /// depth of nesting in a stored page or item can exhaust the stack.
    /// </summary>
    internal sealed class Summary
    {
        static readonly string[] None = Array.Empty<string>();

        public bool HasResult;
        public IReadOnlyList<string> Alerts = None;
        public IReadOnlyList<string> Removed = None;

        /// <summary>The members of json, or an empty summary when json is null or unreadable.</summary>
        public static Summary Read(string? json)
        {
            var summary = new Summary();
            if (json == null)
                return summary;
            var reader = new Reader(json);
            try
            {
                reader.Expect('{');
                if (reader.Peek() == '}')
                    return summary;
                while (true)
                {
                    string name = reader.String();
                    reader.Expect(':');
                    switch (name)
                    {
                        case "has_result": summary.HasResult = reader.Literal() == "true"; break;
                        case "alerts": summary.Alerts = reader.Strings(); break;
                        case "removed": summary.Removed = reader.Strings(); break;
                        default: reader.Skip(); break;
                    }
                    if (reader.Next() == '}')
                        return summary;
                    reader.Back(',');
                }
            }
            catch (FormatException)
            {
                return new Summary();
            }
        }

        sealed class Reader
        {
            readonly string s;
            int i;

            public Reader(string text)
            {
                s = text;
            }

            void Space()
            {
                while (i < s.Length && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
                    i++;
            }

            public char Peek()
            {
                Space();
                if (i >= s.Length)
                    throw new FormatException("unexpected end");
                return s[i];
            }

            public char Next()
            {
                char c = Peek();
                i++;
                return c;
            }

            public void Expect(char c)
            {
                if (Next() != c)
                    throw new FormatException("expected " + c);
            }

            /// <summary>Checks that the character just read was c.</summary>
            public void Back(char c)
            {
                if (s[i - 1] != c)
                    throw new FormatException("expected " + c);
            }

            public string String()
            {
                Expect('"');
                var b = new StringBuilder();
                while (true)
                {
                    if (i >= s.Length)
                        throw new FormatException("unterminated string");
                    char c = s[i++];
                    if (c == '"')
                        return b.ToString();
                    if (c != '\\')
                    {
                        b.Append(c);
                        continue;
                    }
                    if (i >= s.Length)
                        throw new FormatException("unterminated string");
                    char e = s[i++];
                    switch (e)
                    {
                        case '"': b.Append('"'); break;
                        case '\\': b.Append('\\'); break;
                        case '/': b.Append('/'); break;
                        case 'b': b.Append('\b'); break;
                        case 'f': b.Append('\f'); break;
                        case 'n': b.Append('\n'); break;
                        case 'r': b.Append('\r'); break;
                        case 't': b.Append('\t'); break;
                        case 'u':
                            if (i + 4 > s.Length)
                                throw new FormatException("short escape");
                            b.Append((char)Convert.ToInt32(s.Substring(i, 4), 16));
                            i += 4;
                            break;
                        default: throw new FormatException("bad escape");
                    }
                }
            }

            public string Literal()
            {
                Space();
                int start = i;
                while (i < s.Length && s[i] != ',' && s[i] != '}' && s[i] != ']' && !char.IsWhiteSpace(s[i]))
                    i++;
                if (i == start)
                    throw new FormatException("expected a value");
                return s.Substring(start, i - start);
            }

            public List<string> Strings()
            {
                var list = new List<string>();
                Expect('[');
                if (Peek() == ']')
                {
                    i++;
                    return list;
                }
                while (true)
                {
                    list.Add(String());
                    char c = Next();
                    if (c == ']')
                        return list;
                    if (c != ',')
                        throw new FormatException("expected , or ]");
                }
            }

            /// <summary>Steps over one value, however deeply nested.</summary>
            public void Skip()
            {
                char c = Peek();
                if (c == '"')
                {
                    String();
                    return;
                }
                if (c != '{' && c != '[')
                {
                    Literal();
                    return;
                }
                int depth = 0;
                do
                {
                    if (i >= s.Length)
                        throw new FormatException("unexpected end");
                    c = s[i];
                    if (c == '"')
                    {
                        String();
                        continue;
                    }
                    if (c == '{' || c == '[')
                        depth++;
                    else if (c == '}' || c == ']')
                        depth--;
                    i++;
                } while (depth > 0);
            }
        }
    }
}
