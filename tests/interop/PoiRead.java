// Reads .msg files with Apache POI HSMF and prints, one JSON line per file, the fields the
// interop test compares with our accessors. File paths come on stdin, one a line, so one
// JVM reads them all.
//
// 8-bit strings are read the way a careful POI user reads them: guess7BitEncoding() takes
// the code page the file declares (MESSAGE_CODEPAGE, then INTERNET_CPID, then the charset
// of the headers or the HTML body); without it POI reads 8-bit text as Windows-1252.
import java.io.BufferedReader;
import java.io.ByteArrayInputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;

import org.apache.poi.hsmf.MAPIMessage;
import org.apache.poi.hsmf.datatypes.AttachmentChunks;
import org.apache.poi.hsmf.datatypes.ByteChunk;
import org.apache.poi.hsmf.datatypes.StringChunk;

public final class PoiRead {
  private PoiRead() {}

  private static final char[] kHexDigits = "0123456789abcdef".toCharArray();

  static void AppendHex(StringBuilder out, int value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      out.append(kHexDigits[(value >> shift) & 0xF]);
    }
  }

  // Every character outside printable ASCII is written as \\uXXXX, so the output is ASCII
  // and a lone surrogate survives as what it is.
  static String Quote(String text) {
    if (text == null) return "null";
    StringBuilder out = new StringBuilder(text.length() + 2);
    out.append('"');
    for (int i = 0; i < text.length(); ++i) {
      char c = text.charAt(i);
      if (c == '"' || c == '\\') {
        out.append('\\').append(c);
      } else if (c < 0x20 || c > 0x7E) {
        out.append("\\u");
        AppendHex(out, c, 4);
      } else {
        out.append(c);
      }
    }
    return out.append('"').toString();
  }

  static String Hex(byte[] bytes) throws Exception {
    byte[] digest = MessageDigest.getInstance("SHA-256").digest(bytes);
    StringBuilder out = new StringBuilder(64);
    for (byte b : digest) AppendHex(out, b & 0xFF, 2);
    return out.toString();
  }

  static String Text(StringChunk chunk) {
    return chunk == null ? null : chunk.getValue();
  }

  // The name our accessor gives as well: the long file name, else the short one.
  static String AttachmentName(AttachmentChunks attachment) {
    String name = Text(attachment.getAttachLongFileName());
    if (name == null || name.trim().isEmpty()) name = Text(attachment.getAttachFileName());
    return name;
  }

  static String Attachments(MAPIMessage message) throws Exception {
    StringBuilder out = new StringBuilder("[");
    AttachmentChunks[] attachments = message.getAttachmentFiles();
    for (int i = 0; i < attachments.length; ++i) {
      AttachmentChunks attachment = attachments[i];
      if (i > 0) out.append(',');
      out.append("{\"name\":").append(Quote(AttachmentName(attachment)));
      ByteChunk data = attachment.getAttachData();
      if (attachment.getAttachmentDirectory() != null) {
        out.append(",\"kind\":\"object\",\"size\":null,\"sha256\":null");
      } else if (data != null && data.getValue() != null) {
        out.append(",\"kind\":\"data\",\"size\":").append(data.getValue().length);
        out.append(",\"sha256\":\"").append(Hex(data.getValue())).append('"');
      } else {
        out.append(",\"kind\":\"none\",\"size\":null,\"sha256\":null");
      }
      out.append('}');
    }
    return out.append(']').toString();
  }

  // The RTF body as POI decompresses it, each char of POI's string taken as the byte it
  // stands for: its size, and the digest of its bytes other than CR and LF (POI's initial
  // dictionary holds LF CR where the format's holds CR LF, and RTF ignores both); null
  // without one.
  static String Rtf(MAPIMessage message) throws Exception {
    String rtf = message.getRtfBody();
    if (rtf == null) return "null";
    byte[] bytes = rtf.replace("\r", "").replace("\n", "").getBytes(StandardCharsets.ISO_8859_1);
    return "{\"size\":" + rtf.length() + ",\"sha256\":\"" + Hex(bytes) + "\"}";
  }

  static String Describe(String path) throws Exception {
    // The file is read whole first: POI reading a file sector by sector takes ten times
    // the time, most of it in system calls.
    byte[] bytes = Files.readAllBytes(Paths.get(path));
    MAPIMessage message = new MAPIMessage(new ByteArrayInputStream(bytes));
    message.setReturnNullOnMissingChunk(true);
    message.guess7BitEncoding();
    StringBuilder out = new StringBuilder();
    out.append("{\"written\":").append(Quote(path));
    out.append(",\"ok\":true,\"error\":null");
    out.append(",\"subject\":").append(Quote(message.getSubject()));
    out.append(",\"sender_name\":").append(Quote(message.getDisplayFrom()));
    out.append(",\"sender_address\":")
        .append(Quote(Text(message.getMainChunks().getEmailFromChunk())));
    out.append(",\"display_to\":").append(Quote(message.getDisplayTo()));
    out.append(",\"body\":").append(Quote(message.getTextBody()));
    out.append(",\"rtf\":").append(Rtf(message));
    out.append(",\"attachments\":").append(Attachments(message));
    message.close();
    return out.append('}').toString();
  }

  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(System.out, false, "US-ASCII");
    BufferedReader paths =
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    for (String path; (path = paths.readLine()) != null;) {
      if (path.isEmpty()) continue;
      String line;
      try {
        line = Describe(path);
      } catch (Exception | Error failure) {
        line = "{\"written\":" + Quote(path) + ",\"ok\":false,\"error\":"
            + Quote(failure.getClass().getName() + ": " + failure.getMessage()) + "}";
      }
      out.println(line);
    }
    out.flush();
  }
}
